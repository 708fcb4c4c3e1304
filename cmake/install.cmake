# Installation: the two programs, the desktop entry, the icons and the
# manual pages, laid out by GNUInstallDirs under CMAKE_INSTALL_PREFIX
# (DESTDIR is honoured by `cmake --install`). Without the window program
# (no SDL), only the batch command, its manual page and the licence.
include(GNUInstallDirs)

install(TARGETS tallocalc-report
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/man/tallocalc-report.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET tallocalc)
  install(TARGETS tallocalc
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  install(FILES ${CMAKE_SOURCE_DIR}/data/tallocalc.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # data/icons/tallocalc-<n>.png come from scripts/make-icon.py.
  foreach(size 16 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/data/icons/tallocalc-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME tallocalc.png)
  endforeach()

  install(FILES ${CMAKE_SOURCE_DIR}/data/man/tallocalc.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The built tallocalc embeds GPL-2.0 font data; the licence travels with it.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallocalc)

# Completions of tallocalc-report (made in the build, see src/batch), where
# bash-completion, zsh and fish look for them.
install(FILES ${CMAKE_BINARY_DIR}/completions/bash/tallocalc-report
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_BINARY_DIR}/completions/zsh/_tallocalc-report
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
install(FILES ${CMAKE_BINARY_DIR}/completions/fish/tallocalc-report.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
