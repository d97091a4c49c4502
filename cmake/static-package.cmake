# The portable tarball of the static build (cmake/static.cmake),
# velktag-VERSION-linux-ARCH.tar.gz, made by "cpack -G TGZ".

# The tarball's architecture by Debian's names, which operators of ARM
# boards know from their systems (arm64, armhf).
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
if(processor MATCHES "^(x86_64|amd64)$")
  set(arch amd64)
elseif(processor MATCHES "^(aarch64|arm64)$")
  set(arch arm64)
elseif(processor MATCHES "^arm")
  set(arch armhf)
elseif(processor MATCHES "^i[3-6]86$")
  set(arch i386)
else()
  set(arch ${processor})
endif()
set(VELKTAG_PACKAGE_ARCH ${arch} CACHE STRING "The architecture in the tarball's name")

# The tarball holds one directory, velktag-VERSION-linux-ARCH, with the
# binary, the man page (man ./velktag.1 shows it) and the licence.
install(TARGETS velktag RUNTIME DESTINATION .)
install(FILES man/velktag.1 LICENSE DESTINATION .)
set(CPACK_GENERATOR TGZ)
set(CPACK_SYSTEM_NAME linux-${VELKTAG_PACKAGE_ARCH})
set(CPACK_PACKAGING_INSTALL_PREFIX "")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
