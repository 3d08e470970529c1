# What `cmake --install` puts in place besides the programs (each front end installs its
# own target): the desktop entry and its icon, and the systemd service and timer of the
# scheduled update. CPack makes a .deb of the same files.
include(GNUInstallDirs)

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
# The service names the installed updater by its full path.
configure_file(${packaging}/vakdune-update.service.in
               ${PROJECT_BINARY_DIR}/packaging/vakdune-update.service @ONLY)

if(VAKDUNE_GUI)
  install(FILES ${packaging}/vakdune.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${packaging}/vakdune.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
install(FILES ${PROJECT_BINARY_DIR}/packaging/vakdune-update.service
              ${packaging}/vakdune-update.timer
        DESTINATION lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vakdune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vakdune")
set(CPACK_PACKAGE_CONTACT "Vakdune developers <vakdune@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps an antivirus engine's definition files current")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "A desktop tool and a command-line updater that fetch the vendor's update descriptor, "
       "download the definition zip or the signed self-installing package with resume, and "
       "install it into the engine folder. A systemd timer runs the updater every four hours.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_FILE_NAME_SUFFIX "")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
