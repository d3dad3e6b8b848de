# Run by CPack once the packages are made (CPACK_POST_BUILD_SCRIPTS). CPack
# gives a package with a library in /usr/lib a postinst and a postrm that run
# ldconfig; the library package has the loader's cache follow it through the
# ldconfig trigger instead (its triggers file), as Debian wants it, so those
# two scripts are taken out of it again. CPACK_HVL_LIB_PACKAGE names the package.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  if(NOT name MATCHES "^${CPACK_HVL_LIB_PACKAGE}_.*\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${deb} failed: ${status}")
  endif()
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${tree}" "${deb}"
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -b ${deb} failed: ${status}")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
