#include "host/host_notices.h"

namespace {

HostNoticeHandler installedHandler = nullptr;

}  // namespace

void SetHostNoticeHandler(HostNoticeHandler handler)
{
    installedHandler = handler;
}

void TellHostNotice(HostNotice notice, const std::string& hostPath)
{
    if (installedHandler != nullptr)
        installedHandler(notice, hostPath);
}
