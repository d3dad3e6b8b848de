# The Debian packages of the kit, made by CPack's DEB generator from the
# install rules; scripts/package configures a build with HVL_PACKAGE=ON and
# the prefix /usr and runs cpack. Each install component is one package:
#
#   runtime  halvern-generic-odbc-driver-setup, the kit: no Qt anywhere
#              /opt/halvern/Library/ODBC/Halvern Generic ODBC Driver.bundle/...
#                     the bundle (setup library, terminal front end, window
#                     definitions), under the vendor's folder in /opt where
#                     commercial ODBC drivers install, exactly where
#                     "driverinstall -postinstall /opt/halvern -system"
#                     registers it: the registered paths are the contract
#              /usr/bin/odbcadm, /usr/sbin/driverinstall (the administrator's)
#              /usr/libexec/<package>/driverusage, for the maintainer scripts
#   qt       halvern-generic-odbc-driver-setup-qt: the Qt front end plugin in
#              the bundle's PlugIns folder; the kit recommends it
#   lib      libpelmarinst<soversion>: libpelmarinst.so.<soversion> (and the
#              file it names) in /usr/lib/<multiarch>
#   dev      libpelmarinst-dev: pelmarinst.h, pelmarinst.pc, libpelmarinst.so
#
# An install rule that names no component is the kit's.
#
# Included before the pieces' folders, so that their install rules see the
# layout; the packaging itself is set up once every install rule is known.

option(HVL_PACKAGE "Lay the install out for the system-wide Debian packages" OFF)
# Revision 2 split the kit into its packages: an upgrade from revision 1 moves
# files between them, which needs the higher version. Revision 3 moved the
# bundle from /Library/ODBC to /opt/halvern/Library/ODBC.
set(HVL_DEB_REVISION 3 CACHE STRING "Debian revision of the packages' version")
set(HVL_DEB_MAINTAINER "Halvern Generic ODBC setup kit maintainers <odbc-setup@halvern.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")

# Everything that names no component of its own is the kit's.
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
# The vendor's folder in /opt, as commercial ODBC drivers on Linux install
# (/opt/<vendor>); the registration names the bundle there.
set(HVL_PACKAGE_PREFIX "/opt/halvern")
set(HVL_BUNDLE_INSTALL_DIR "${HVL_PACKAGE_PREFIX}/${HVL_BUNDLE_REL}")
set(HVL_PACKAGE_LIBEXECDIR "${CMAKE_INSTALL_LIBEXECDIR}/${HVL_PACKAGE_NAME}")
# libpelmarinst lies in a folder the loader searches: no run path anywhere.
set(CMAKE_SKIP_INSTALL_RPATH ON)

add_subdirectory("${PROJECT_SOURCE_DIR}/packaging/driverusage"
                 "${PROJECT_BINARY_DIR}/packaging/driverusage")

function(hvl_package_finish)
  set(src "${PROJECT_SOURCE_DIR}/packaging/debian")
  set(out "${PROJECT_BINARY_DIR}/packaging")
  set(qt "${HVL_PACKAGE_NAME}-qt")
  # Debian names a shared library's package after its soname.
  get_target_property(soversion pelmarinst SOVERSION)
  set(lib "libpelmarinst${soversion}")
  set(dev "libpelmarinst-dev")
  set(version "${HVL_PACKAGE_VERSION}")

  # Every component is some package's: a rule with a component of its own
  # would otherwise be left out of all of them without a word.
  set(components runtime qt lib dev)
  get_cmake_property(installed COMPONENTS)
  foreach(component IN LISTS installed)
    if(NOT component IN_LIST components)
      message(FATAL_ERROR "The install component \"${component}\" belongs to no Debian "
                          "package: give it to one in cmake/HvlPackage.cmake")
    endif()
  endforeach()

  # A dialog wanted on a display while the Qt front end is not installed
  # names the package that brings it.
  target_compile_definitions(hvl_toolkit PRIVATE HVL_QT_FRONT_END_PACKAGE="${qt}")

  # The changelog's date is the one of SOURCE_DATE_EPOCH when it is set
  # (scripts/package sets it to the last commit's), so that a rebuild of the
  # same sources makes the same packages.
  string(TIMESTAMP HVL_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(HVL_DRIVER_NAME "Halvern Generic ODBC")
  set(HVL_DRIVERUSAGE "${CMAKE_INSTALL_PREFIX}/${HVL_PACKAGE_LIBEXECDIR}/driverusage")
  set(HVL_DRIVERINSTALL "${CMAKE_INSTALL_FULL_SBINDIR}/driverinstall")
  set(HVL_QT_PACKAGE "${qt}")
  set(HVL_LIB_PACKAGE "${lib}")
  set(HVL_DEV_PACKAGE "${dev}")
  foreach(name changelog postinst prerm postrm)
    configure_file("${src}/${name}.in" "${out}/${name}" @ONLY NEWLINE_STYLE UNIX)
  endforeach()
  execute_process(COMMAND gzip -9nc "${out}/changelog" OUTPUT_FILE "${out}/changelog.Debian.gz"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of the Debian changelog failed: ${status}")
  endif()

  foreach(pair "runtime;${HVL_PACKAGE_NAME}" "qt;${qt}" "lib;${lib}" "dev;${dev}")
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES "${src}/copyright" "${out}/changelog.Debian.gz"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}"
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
            COMPONENT ${component})
  endforeach()
  # Both packages with files in the bundle say why it lies where it lies.
  foreach(pair "runtime;${HVL_PACKAGE_NAME}" "qt;${qt}")
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(FILES "${src}/lintian-overrides"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
            RENAME "${package}"
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
            COMPONENT ${component})
  endforeach()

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
  set(CPACK_COMPONENTS_ALL ${components})
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE "${HVL_DEB_REVISION}")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HVL_DEB_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Dependencies are those of what each package's binaries link. The
  # packages' own library is named by hand (dpkg-shlibdeps finds no record
  # of it while it is being built), at this very version: the kit uses its
  # batches of writes, and both come from the same sources.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  get_target_property(lib_dir pelmarinst LIBRARY_OUTPUT_DIRECTORY)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${lib_dir}")
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

  # Versions of the kit before this one held what the Qt, library and -dev
  # packages hold now: those take the files over (Replaces) and make the
  # older kit go (Breaks), so that an upgrade moves the files across.
  set(older_kit "${HVL_PACKAGE_NAME} (<< ${version})")

  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "${HVL_PACKAGE_NAME}")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${lib} (= ${version})")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "${qt} (= ${version})")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "unixodbc")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${out}/postinst;${out}/prerm;${out}/postrm")
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"setup kit of the Halvern Generic ODBC driver
The setup library of the ODBC driver Halvern Generic ODBC with its terminal
dialogs, the installation tool driverinstall that registers the driver in the
system's ODBC configuration, and the administration command odbcadm. The
dialogs on a graphical display come with the package
${qt}, which this package recommends; without
it the kit needs no window system at all.
The driver library itself (hvlodbc.so) comes with the driver, not with this
package.
Installing the package registers the driver; removing it counts the package's
installation off, so that the registration goes unless another installation
still uses it. Data sources of the driver are kept.")

  set(CPACK_DEBIAN_QT_PACKAGE_NAME "${qt}")
  set(CPACK_DEBIAN_QT_PACKAGE_SECTION database)
  set(CPACK_DEBIAN_QT_PACKAGE_DEPENDS "${HVL_PACKAGE_NAME} (= ${version})")
  # The dialogs need a Qt platform plugin to open a window at all; the
  # plugin's libraries do not name one.
  set(CPACK_DEBIAN_QT_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_QT_PACKAGE_BREAKS "${older_kit}")
  set(CPACK_DEBIAN_QT_PACKAGE_REPLACES "${older_kit}")
  set(CPACK_DEBIAN_QT_DESCRIPTION
"Qt 6 dialogs of the Halvern Generic ODBC driver's setup kit
The Qt 6 Widgets front end of the setup kit of the ODBC driver Halvern Generic
ODBC: the kit's dialogs (data source setup, login) open as windows on a
graphical display. Without this package the kit shows its dialogs on a
terminal only.")

  set(CPACK_DEBIAN_LIB_PACKAGE_NAME "${lib}")
  set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIB_PACKAGE_BREAKS "${older_kit}")
  set(CPACK_DEBIAN_LIB_PACKAGE_REPLACES "${older_kit}")
  # The triggers file has the loader's cache follow the library (ldconfig);
  # the postinst and postrm that CPack adds to run it are taken out again
  # once the packages are made.
  set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA "${src}/triggers")
  set(CPACK_POST_BUILD_SCRIPTS "${src}/lib-scripts.cmake")
  set(CPACK_HVL_LIB_PACKAGE "${lib}")
  set(CPACK_DEBIAN_LIB_DESCRIPTION
"ODBC installer library of the Halvern Generic ODBC driver's setup kit
libpelmarinst reads and writes the ODBC configuration (odbc.ini and
odbcinst.ini, the files unixODBC reads) with locked, atomic writes, and loads
drivers' setup libraries. The setup kit of the ODBC driver Halvern Generic
ODBC is built on it.")

  # The development files were the kit's -dev package's before.
  set(older_dev "${HVL_PACKAGE_NAME}-dev (<< ${version})")
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME "${dev}")
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${lib} (= ${version})")
  set(CPACK_DEBIAN_DEV_PACKAGE_BREAKS "${older_dev}")
  set(CPACK_DEBIAN_DEV_PACKAGE_REPLACES "${older_dev}")
  set(CPACK_DEBIAN_DEV_DESCRIPTION
"ODBC installer library libpelmarinst: development files
The header pelmarinst.h, the pkg-config file pelmarinst.pc and the link
libpelmarinst.so, for building programs against the ODBC installer library of
the setup kit of the Halvern Generic ODBC driver.")

  include(CPack)
endfunction()

cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL hvl_package_finish)
