# What `cmake --install` puts in place (GNU folders under CMAKE_INSTALL_PREFIX):
#   bin/                      mirelka, mirelka-cli, mirelka-view
#   libexec/mirelka/          mirelka-cli with drawing, which bin/mirelka-cli runs for plot
#                             and history --png/--svg (found from bin/'s place); mirelka-tabled,
#                             the service that writes the installed component table
#   (systemd's unit folder)   mirelka-tabled.socket and .service
#   share/mirelka/            Mirelka.xsl, Mirelka.odt
#   share/applications/       the desktop entries of the program and of the viewer
#   share/icons/hicolor/      the icon, scalable and in the bitmap sizes menus use
#   share/mime/packages/      the .stg file type
#   share/metainfo/           the AppStream description
#   share/man/man1/           the three manual pages
#   share/doc/mirelka/examples/CompsTable.csv   the example component table
#   share/doc/mirelka/examples/machine-settings.ini the example per-machine settings (the browser's root)
# The machine-wide folder of the component table (MIRELKA_SHARED_TABLE_DIR) is created by
# the package, for the service's user, not here.

set(desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)
set(generated_dir ${CMAKE_BINARY_DIR}/generated/install)
set(icon_sizes 16 22 24 32 48 64 128 256)

# The programs, the report files beside them in the build tree and in share/mirelka here.
install(TARGETS mirelka-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET mirelka-cli-draw)
  install(TARGETS mirelka-cli-draw RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/mirelka)
endif()
# The installed table's service, started by systemd through its socket.
install(TARGETS mirelka-tabled RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/mirelka)
set(MIRELKA_TABLED_PATH ${CMAKE_INSTALL_FULL_LIBEXECDIR}/mirelka/mirelka-tabled)
configure_file(${PROJECT_SOURCE_DIR}/resources/systemd/mirelka-tabled.service.in
               ${generated_dir}/mirelka-tabled.service @ONLY)
# The units go where this system's systemd looks for them (its pkg-config file says;
# lib/systemd/system under the prefix without one).
if(NOT DEFINED MIRELKA_SYSTEMD_UNIT_DIR)
  pkg_get_variable(systemd_unit_dir systemd systemdsystemunitdir)
  if(NOT systemd_unit_dir)
    set(systemd_unit_dir lib/systemd/system)
  endif()
  set(MIRELKA_SYSTEMD_UNIT_DIR ${systemd_unit_dir} CACHE PATH "Folder of the systemd units")
endif()
install(FILES ${generated_dir}/mirelka-tabled.service ${PROJECT_SOURCE_DIR}/resources/systemd/mirelka-tabled.socket
        DESTINATION ${MIRELKA_SYSTEMD_UNIT_DIR})
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Mirelka.xsl ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Mirelka.odt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mirelka)

# The example component table: the demo's, written by the demo generator.
add_custom_command(OUTPUT ${generated_dir}/CompsTable.csv
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${generated_dir}
                   COMMAND mirelka-demodata --table ${generated_dir}/CompsTable.csv
                   DEPENDS mirelka-demodata
                   COMMENT "Writing the example component table")
add_custom_target(example_table ALL DEPENDS ${generated_dir}/CompsTable.csv)
install(FILES ${generated_dir}/CompsTable.csv DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirelka/examples)
# The example of the per-machine settings, commented, for the administrator to copy to
# /etc/xdg/Norvane/Spectrel.ini.
install(FILES ${PROJECT_SOURCE_DIR}/resources/examples/machine-settings.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirelka/examples)

# The manual page of mirelka-cli from its own --help.
add_custom_command(OUTPUT ${generated_dir}/mirelka-cli.1
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${generated_dir}
                   COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:mirelka-cli>
                           -DINCLUDE_IN=${generated_dir}/mirelka-cli-static.h2m -DOUT=${generated_dir}/mirelka-cli.1
                           -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
                   DEPENDS mirelka-cli ${generated_dir}/mirelka-cli-static.h2m ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
                   COMMENT "Writing the manual page of mirelka-cli")
configure_file(${PROJECT_SOURCE_DIR}/resources/man/mirelka-cli.h2m.in ${generated_dir}/mirelka-cli-static.h2m @ONLY)
add_custom_target(cli_man_page ALL DEPENDS ${generated_dir}/mirelka-cli.1)
install(FILES ${generated_dir}/mirelka-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(MIRELKA_WITH_UI)
  install(TARGETS mirelka mirelka-view RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(page mirelka mirelka-view)
    configure_file(${PROJECT_SOURCE_DIR}/resources/man/${page}.1.in ${generated_dir}/${page}.1 @ONLY)
    install(FILES ${generated_dir}/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()

  install(FILES ${desktop_dir}/mirelka.desktop ${desktop_dir}/mirelka-view.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${desktop_dir}/mirelka-stg.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

  # Screenshots are named by address (the README's pictures, published with the project).
  set(MIRELKA_SCREENSHOT_BASE_URL "https://norvane.example/mirelka/screenshots/" CACHE STRING
      "Web address of the folder holding the README's pictures, for the AppStream description")
  configure_file(${desktop_dir}/org.norvane.mirelka.metainfo.xml.in ${generated_dir}/org.norvane.mirelka.metainfo.xml
                 @ONLY)
  install(FILES ${generated_dir}/org.norvane.mirelka.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # One drawing serves both programs: the main program's icon and the viewer's (which is
  # also the .stg type's icon).
  add_executable(mirelka-iconpack ${PROJECT_SOURCE_DIR}/tools/iconpack/main.cpp)
  find_package(Qt6 REQUIRED COMPONENTS Svg)
  target_link_libraries(mirelka-iconpack PRIVATE Qt6::Gui Qt6::Svg)
  set(icon_outputs "")
  foreach(size IN LISTS icon_sizes)
    list(APPEND icon_outputs ${generated_dir}/icons/${size}x${size}/apps/mirelka.png
         ${generated_dir}/icons/${size}x${size}/apps/mirelka-view.png)
  endforeach()
  add_custom_command(OUTPUT ${icon_outputs}
                     COMMAND mirelka-iconpack ${desktop_dir}/mirelka-view.svg ${generated_dir}/icons mirelka ${icon_sizes}
                     COMMAND mirelka-iconpack ${desktop_dir}/mirelka-view.svg ${generated_dir}/icons mirelka-view
                             ${icon_sizes}
                     DEPENDS mirelka-iconpack ${desktop_dir}/mirelka-view.svg
                     COMMENT "Drawing the icons")
  add_custom_target(icons ALL DEPENDS ${icon_outputs})
  install(DIRECTORY ${generated_dir}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  foreach(name mirelka mirelka-view)
    install(FILES ${desktop_dir}/mirelka-view.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${name}.svg)
  endforeach()

  # The caches of the installed data folder, as a package's post-installation step would
  # refresh them (skipped when the tools are absent or the installation is staged).
  install(CODE [[
    if(NOT DEFINED ENV{DESTDIR} OR "$ENV{DESTDIR}" STREQUAL "")
      find_program(update_mime update-mime-database)
      find_program(update_desktop update-desktop-database)
      if(update_mime)
        execute_process(COMMAND ${update_mime} "${CMAKE_INSTALL_PREFIX}/share/mime")
      endif()
      if(update_desktop)
        execute_process(COMMAND ${update_desktop} "${CMAKE_INSTALL_PREFIX}/share/applications")
      endif()
    endif()
  ]])
endif()
