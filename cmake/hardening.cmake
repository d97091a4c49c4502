# The hardening that Debian's dpkg-buildflags gives with hardening=+all,
# written out so that building needs no dpkg-dev: fortified C library
# calls, a strong stack protector, format checks, a relocation table made
# read-only and bound at start (relro, now), and a position-independent
# executable. The optimized builds get it, as _FORTIFY_SOURCE needs the
# optimizer; the sanitizer and fuzz builds bring their own instrumentation.
# VELKTAG_HARDENED tells the tests, as a generator expression.
set(VELKTAG_HARDENED 0)
if(VELKTAG_SANITIZE OR VELKTAG_FUZZ)
  return()
endif()

set(VELKTAG_HARDENED "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
# A compiler that defines _FORTIFY_SOURCE itself would warn of the
# redefinition: it is undefined first.
add_compile_options(
  "$<${VELKTAG_HARDENED}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
  "$<${VELKTAG_HARDENED}:-fstack-protector-strong;-Wformat;-Werror=format-security>")
if(WIN32)
  # The PE counterparts: relocatable at any address, data not executable;
  # the stack protector's runtime (libssp) is linked in.
  add_link_options("$<${VELKTAG_HARDENED}:-fstack-protector-strong>"
                   "$<${VELKTAG_HARDENED}:LINKER:--dynamicbase;LINKER:--nxcompat;LINKER:--high-entropy-va>")
else()
  add_link_options("$<${VELKTAG_HARDENED}:LINKER:-z,relro;LINKER:-z,now>")
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
