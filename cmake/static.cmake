# VELKTAG_STATIC: velktag as one self-contained binary that runs on any
# Linux of its architecture, whatever C library (or none) the system has:
# what the portable tarball ships. The program asks the C library for no
# user or host names (no NSS); only the console's code page conversion
# (iconv) still loads a gconv module of the system, on a terminal.
#   cmake -S . -B build-static -DCMAKE_BUILD_TYPE=Release -DVELKTAG_STATIC=ON
#   cmake --build build-static && (cd build-static && cpack -G TGZ)
# makes velktag-VERSION-linux-ARCH.tar.gz (cmake/static-package.cmake). The
# default build, and the .deb made from it, stays dynamic.
if(WIN32 OR VELKTAG_SANITIZE OR VELKTAG_FUZZ)
  message(FATAL_ERROR "VELKTAG_STATIC is for a Linux build without sanitizers")
endif()

include(CheckCXXSourceCompiles)

# No name service: the user database is read from /etc/passwd and
# /etc/group by the program itself (src/host/posix/user_database.h).
target_compile_definitions(velk PRIVATE VELKTAG_NO_NAME_SERVICE)

# Unused functions and data are left out of the binary.
target_compile_options(velk PRIVATE -ffunction-sections -fdata-sections)
target_compile_options(velktag PRIVATE -ffunction-sections -fdata-sections)
target_link_options(velktag PRIVATE LINKER:--gc-sections)

# A static PIE keeps address randomisation; a C library built without it
# (Debian's armhf one) gets a plain static binary. -static-libstdc++ is not
# given: with it, gcc links the C library shared again.
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
check_cxx_source_compiles("int main() { return 0; }" VELKTAG_HAVE_STATIC_PIE)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
# CMake's own PIE link flag (-pie) would undo either: the program's
# property is unset and the position-independent code asked for here.
set_property(TARGET velktag PROPERTY POSITION_INDEPENDENT_CODE)
if(VELKTAG_HAVE_STATIC_PIE)
  target_compile_options(velktag PRIVATE -fPIE)
  target_link_options(velktag PRIVATE -static-pie)
else()
  message(NOTICE "The C library has no static PIE: velktag is linked static, not position-independent.")
  target_link_options(velktag PRIVATE -static)
endif()

# Relative relocations packed (DT_RELR): fewer pages touched at start. A
# linker that does not have them for the target only warns.
set(CMAKE_REQUIRED_LINK_OPTIONS LINKER:--fatal-warnings LINKER:-z,pack-relative-relocs)
check_cxx_source_compiles("int main() { return 0; }" VELKTAG_HAVE_PACKED_RELOCS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(VELKTAG_HAVE_PACKED_RELOCS)
  target_link_options(velktag PRIVATE LINKER:-z,pack-relative-relocs)
endif()
