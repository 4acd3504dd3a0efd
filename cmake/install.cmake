# `cmake --install`: the program as an application folder of its own (the
# folder an update replaces as a whole), a command in bin pointing into it, the
# desktop entry that makes it the handler of quorvanta: links, and the icons.
#
#   <prefix>/lib/quorvanta/quorvanta                    the executable
#   <prefix>/lib/quorvanta/update-helper                 the updater's administrator step
#   <prefix>/lib/quorvanta/web-extensions/*.so           the page bridge's module
#   <prefix>/bin/quorvanta -> ../lib/quorvanta/quorvanta
#   <prefix>/share/applications/<bundle identifier>.desktop
#   <prefix>/share/icons/hicolor/<size>/apps/<bundle identifier>.png
#
# The desktop entry is named after the bundle identifier, as the program names
# it towards the desktop (notifications, the badge, the window's class).

include(GNUInstallDirs)

set(QV_INSTALL_APPDIR "lib/quorvanta" CACHE STRING "The application folder, relative to the prefix")
set(QV_DESKTOP_ENTRY "${QV_BUNDLE_IDENTIFIER}.desktop")

if(QV_BUILD_GTK)
  install(TARGETS quorvanta qv_update_helper RUNTIME DESTINATION ${QV_INSTALL_APPDIR})
  install(TARGETS qv_page_bridge_extension LIBRARY DESTINATION ${QV_INSTALL_APPDIR}/web-extensions)

  # Made at install time, so a prefix given to `cmake --install --prefix` counts.
  install(CODE "
    set(qv_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${qv_bin}\")
    file(RELATIVE_PATH qv_target \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
         \"\${CMAKE_INSTALL_PREFIX}/${QV_INSTALL_APPDIR}/quorvanta\")
    message(STATUS \"Installing: \${qv_bin}/quorvanta -> \${qv_target}\")
    file(CREATE_LINK \"\${qv_target}\" \"\${qv_bin}/quorvanta\" SYMBOLIC)

    set(QV_PRODUCT_NAME \"${QV_PRODUCT_NAME}\")
    set(QV_BUNDLE_IDENTIFIER \"${QV_BUNDLE_IDENTIFIER}\")
    set(QV_URL_SCHEME \"${QV_URL_SCHEME}\")
    # Quoted only where the path needs it: xdg-open reads Exec word by word.
    set(QV_DESKTOP_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvanta\")
    if(QV_DESKTOP_EXEC MATCHES \"[^A-Za-z0-9_./+-]\")
      set(QV_DESKTOP_EXEC \"\\\"\${QV_DESKTOP_EXEC}\\\"\")
    endif()
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/quorvanta.desktop.in\"
                   \"${PROJECT_BINARY_DIR}/packaging/${QV_DESKTOP_ENTRY}\" @ONLY)
    file(INSTALL \"${PROJECT_BINARY_DIR}/packaging/${QV_DESKTOP_ENTRY}\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  ")

  set(qv_icons_dir ${PROJECT_SOURCE_DIR}/config/icons)
  foreach(pair IN ITEMS "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 file)
    list(GET pair 1 size)
    install(FILES ${qv_icons_dir}/${file} OPTIONAL
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
            RENAME ${QV_BUNDLE_IDENTIFIER}.png)
  endforeach()
  install(FILES ${qv_icons_dir}/mark.svg OPTIONAL
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${QV_BUNDLE_IDENTIFIER}.svg)

  # Registration with the desktop, best effort: the caches of desktop entries
  # and icons, and the entry as the default handler of quorvanta: links for the
  # user who installs. Skipped for staged installs (DESTDIR), which a package
  # manager registers itself.
  install(CODE "
    if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
      set(qv_share \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
      find_program(qv_update_desktop_database update-desktop-database)
      if(qv_update_desktop_database)
        execute_process(COMMAND \"\${qv_update_desktop_database}\" -q \"\${qv_share}/applications\")
      endif()
      find_program(qv_update_icon_cache gtk-update-icon-cache)
      if(qv_update_icon_cache AND EXISTS \"\${qv_share}/icons/hicolor/index.theme\")
        execute_process(COMMAND \"\${qv_update_icon_cache}\" -q -t \"\${qv_share}/icons/hicolor\")
      endif()
      find_program(qv_xdg_mime xdg-mime)
      if(qv_xdg_mime)
        execute_process(COMMAND \"\${qv_xdg_mime}\" default ${QV_DESKTOP_ENTRY} x-scheme-handler/${QV_URL_SCHEME}
                        RESULT_VARIABLE qv_registered)
        if(NOT qv_registered EQUAL 0)
          message(STATUS \"Could not make ${QV_DESKTOP_ENTRY} the handler of quorvanta: links\")
        endif()
      endif()
    endif()
  ")
endif()
