# What `cmake --install` puts in place besides the programs (each front end installs its
# own target), and the two Debian packages CPack makes of it: `vakdune`, the window, and
# `vakdune-tools`, the command-line tools and the scheduled update, which need no Qt and
# so suit servers.
include(GNUInstallDirs)

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${PROJECT_BINARY_DIR}/packaging)

# The service names the installed updater by its full path.
configure_file(${packaging}/vakdune-update.service.in ${generated}/vakdune-update.service @ONLY)

# Manual pages are installed compressed, without a time stamp in the compressed file.
set(tools_pages vakdune-update.1 vakdune-fetch.1 vakdune-extract.1 Vakdune.ini.5)
set(window_pages vakdune.1)
set(compressed_pages)
foreach(page IN LISTS tools_pages window_pages)
  add_custom_command(OUTPUT ${generated}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/man
    COMMAND gzip -9n -c ${packaging}/man/${page} > ${generated}/man/${page}.gz
    DEPENDS ${packaging}/man/${page} VERBATIM)
  list(APPEND compressed_pages ${generated}/man/${page}.gz)
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})

# Each package carries its own copyright file and changelog. The description's first
# line is each package's own summary (the project sets none for all of them).
function(vakdune_package_documents component package)
  configure_file(${packaging}/changelog ${generated}/${package}/changelog COPYONLY)
  add_custom_command(OUTPUT ${generated}/${package}/changelog.gz
    COMMAND gzip -9n -c ${generated}/${package}/changelog > ${generated}/${package}/changelog.gz
    DEPENDS ${packaging}/changelog VERBATIM)
  add_custom_target(${package}_changelog ALL DEPENDS ${generated}/${package}/changelog.gz)
  install(FILES ${packaging}/copyright ${generated}/${package}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

foreach(page IN LISTS tools_pages)
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${generated}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT tools)
endforeach()
install(FILES ${generated}/vakdune-update.service ${packaging}/vakdune-update.timer
        DESTINATION lib/systemd/system COMPONENT tools)
install(FILES ${packaging}/vakdune.sysusers DESTINATION lib/sysusers.d RENAME vakdune.conf
        COMPONENT tools)
install(FILES ${packaging}/Vakdune.ini.example DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/vakdune
        RENAME Vakdune.ini COMPONENT tools)
vakdune_package_documents(tools vakdune-tools)

set(components tools)
if(VAKDUNE_GUI)
  install(FILES ${generated}/man/vakdune.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT window)
  install(FILES ${packaging}/vakdune.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT window)
  install(FILES ${packaging}/vakdune.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
  vakdune_package_documents(window vakdune)
  list(APPEND components window)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vakdune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vakdune")
set(CPACK_PACKAGE_CONTACT "Vakdune developers <vakdune@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/vakdune")
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vakdune-tools)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "keeps an antivirus engine's definition files current (command line)
The command-line updater fetches the vendor's update descriptor, downloads the
definition zip or the signed self-installing package with resume, and installs
it into the engine folder through a staged, crash-safe switch. A systemd timer
runs it every four hours as a hardened system user. Also: vakdune-fetch and
vakdune-extract. No Qt: suited to servers.")
configure_file(${packaging}/deb/tools.conffiles ${generated}/deb/conffiles COPYONLY)
configure_file(${packaging}/deb/tools.postinst ${generated}/deb/postinst COPYONLY)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${generated}/deb/postinst ${generated}/deb/conffiles)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "adduser")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME vakdune)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "keeps an antivirus engine's definition files current (window)
A Chinese-language desktop tool: it reads the vendor's update descriptor,
shows the definition and engine versions, downloads the definition zip or
the self-installing package with resume, live progress, rate, time left
and Abort, and installs it into the engine folder.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS vakdune-tools)

set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
