# The Debian packages of the kit, made by CPack's DEB generator from the
# install rules; scripts/package configures a build with HVL_PACKAGE=ON and
# the prefix /usr and runs cpack. The system-wide layout:
#
#   /Library/ODBC/Halvern Generic ODBC Driver.bundle/...
#                     the bundle, exactly where "driverinstall -postinstall /"
#                     registers it: the registered paths are the contract
#   /usr/bin          driverinstall, odbcadm
#   /usr/lib/<multiarch>/libpelmarinst.so.1 (and the file it names)
#   /usr/libexec/<package>/driverusage, for the maintainer scripts
#
# The -dev package holds pelmarinst.h, pelmarinst.pc and libpelmarinst.so.
#
# Included before the pieces' folders, so that their install rules see the
# layout; the packaging itself is set up once every install rule is known.

option(HVL_PACKAGE "Lay the install out for the system-wide Debian packages" OFF)
set(HVL_DEB_REVISION 1 CACHE STRING "Debian revision of the packages' version")
set(HVL_DEB_MAINTAINER "Halvern Generic ODBC setup kit maintainers <odbc-setup@halvern.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")

# Everything that is not the -dev package's is the runtime package's.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)

if(NOT HVL_PACKAGE)
  return()
endif()

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "HVL_PACKAGE lays out a system-wide install: configure with "
                      "-DCMAKE_INSTALL_PREFIX=/usr (scripts/package does)")
endif()

set(HVL_PACKAGE_NAME "halvern-generic-odbc-driver-setup")
set(HVL_PACKAGE_VERSION "${PROJECT_VERSION}-${HVL_DEB_REVISION}")
set(HVL_BUNDLE_INSTALL_DIR "/${HVL_BUNDLE_REL}")
set(HVL_PACKAGE_LIBEXECDIR "${CMAKE_INSTALL_LIBEXECDIR}/${HVL_PACKAGE_NAME}")
# libpelmarinst lies in a folder the loader searches: no run path anywhere.
set(CMAKE_SKIP_INSTALL_RPATH ON)

add_subdirectory("${PROJECT_SOURCE_DIR}/packaging/driverusage"
                 "${PROJECT_BINARY_DIR}/packaging/driverusage")

function(hvl_package_finish)
  set(src "${PROJECT_SOURCE_DIR}/packaging/debian")
  set(out "${PROJECT_BINARY_DIR}/packaging")
  set(dev "${HVL_PACKAGE_NAME}-dev")

  # The changelog's date is the one of SOURCE_DATE_EPOCH when it is set
  # (scripts/package sets it to the last commit's), so that a rebuild of the
  # same sources makes the same packages.
  string(TIMESTAMP HVL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(HVL_DRIVER_NAME "Halvern Generic ODBC")
  set(HVL_DRIVERUSAGE "${CMAKE_INSTALL_PREFIX}/${HVL_PACKAGE_LIBEXECDIR}/driverusage")
  set(HVL_DRIVERINSTALL "${CMAKE_INSTALL_FULL_BINDIR}/driverinstall")
  foreach(name changelog postinst prerm postrm)
    configure_file("${src}/${name}.in" "${out}/${name}" @ONLY NEWLINE_STYLE UNIX)
  endforeach()
  execute_process(COMMAND gzip -9nc "${out}/changelog" OUTPUT_FILE "${out}/changelog.Debian.gz"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of the Debian changelog failed: ${status}")
  endif()
  configure_file("${src}/lintian-overrides" "${out}/lintian-overrides" COPYONLY)

  foreach(pair "runtime;${HVL_PACKAGE_NAME}" "dev;${dev}")
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES "${src}/copyright" "${out}/changelog.Debian.gz"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}"
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
            COMPONENT ${component})
  endforeach()
  install(FILES "${out}/lintian-overrides"
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
          RENAME "${HVL_PACKAGE_NAME}"
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          COMPONENT runtime)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME "${HVL_PACKAGE_NAME}")
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_PACKAGE_VENDOR "Halvern")
  set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
  # Installed into a staging folder with DESTDIR, so that the bundle's
  # absolute destination lands there too and never on the building machine.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(CPACK_STRIP_FILES ON)
  set(CPACK_COMPONENTS_ALL runtime dev)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE "${HVL_DEB_REVISION}")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HVL_DEB_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${HVL_PACKAGE_NAME}")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION database)
  # Dependencies are those of what the package's binaries link, the Qt front
  # end plugin's included; libpelmarinst is the package's own, announced in
  # its shlibs file.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # The dialogs need a Qt platform plugin to open a window at all; the
  # plugin's libraries do not name one.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "unixodbc")
  # The triggers file has the loader's cache follow the library (ldconfig).
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
      "${out}/postinst;${out}/prerm;${out}/postrm;${src}/triggers")
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"setup kit of the Halvern Generic ODBC driver
The setup library of the ODBC driver Halvern Generic ODBC, with its Qt 6
dialogs, the installation tool driverinstall that registers the driver in the
system's ODBC configuration, the ODBC installer library libpelmarinst and the
administration command odbcadm. The driver library itself (hvlodbc.so) comes
with the driver, not with this package.
Installing the package registers the driver; removing it counts the package's
installation off, so that the registration goes unless another installation
still uses it. Data sources of the driver are kept.")

  set(CPACK_DEBIAN_DEV_PACKAGE_NAME "${dev}")
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${HVL_PACKAGE_NAME} (= ${HVL_PACKAGE_VERSION})")
  set(CPACK_DEBIAN_DEV_DESCRIPTION
"ODBC installer library libpelmarinst: development files
The header pelmarinst.h, the pkg-config file pelmarinst.pc and the link
libpelmarinst.so, for building programs against the ODBC installer library of
the setup kit of the Halvern Generic ODBC driver.")

  include(CPack)
endfunction()

cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL hvl_package_finish)
