# The host layer of the Windows build: the Win32 files, and of the POSIX
# layer the files that hold rules both share (dos_names.cpp and
# dos_find.cpp keep their POSIX parts behind _WIN32).
file(GLOB VELKTAG_HOST_SOURCES CONFIGURE_DEPENDS src/host/win32/*.cpp)
list(APPEND VELKTAG_HOST_SOURCES
  src/host/dos_critical.cpp
  src/host/dos_find.cpp
  src/host/dos_names.cpp
  src/host/host_errors.cpp)
# The Win32 errors are answered through the errno table; its errno names
# that the Windows C runtime lacks get values of their own.
set_source_files_properties(src/host/host_errors.cpp PROPERTIES
  COMPILE_OPTIONS "-include;${CMAKE_CURRENT_LIST_DIR}/../src/host/win32/posix_errno.h")
