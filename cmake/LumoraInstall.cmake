# Installation into the usual places. The stand-in `log` and the generator go to
# libexec/lumora, never onto PATH: the application finds them from its own location.
include(GNUInstallDirs)

add_subdirectory(${PROJECT_SOURCE_DIR}/dist ${CMAKE_BINARY_DIR}/dist)

set(LUMORA_APP_ID app.lumora.Lumora)
set(LUMORA_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/lumora)

# Colleagues' targets may not exist in every configuration; each is installed when it does.
if(TARGET lumora)
  install(TARGETS lumora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET log)
  install(TARGETS log RUNTIME DESTINATION ${LUMORA_LIBEXEC_DIR})
endif()
if(TARGET lumora-loggen)
  install(TARGETS lumora-loggen RUNTIME DESTINATION ${LUMORA_LIBEXEC_DIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/dist/${LUMORA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/dist/${LUMORA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The logarchive and tracev3 types the desktop entry opens.
install(FILES ${PROJECT_SOURCE_DIR}/dist/${LUMORA_APP_ID}.mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${LUMORA_APP_ID}.xml)
# The polkit action for the stand-in's `log collect` names the installed stand-in by its
# full path, known only once the install's prefix is: the file is made at install time.
set(policy_file ${CMAKE_BINARY_DIR}/dist/${LUMORA_APP_ID}.policy)
install(CODE "
  set(LUMORA_STANDIN_PATH \"\${CMAKE_INSTALL_PREFIX}/${LUMORA_LIBEXEC_DIR}/log\")
  configure_file(\"${PROJECT_SOURCE_DIR}/dist/${LUMORA_APP_ID}.policy.in\" \"${policy_file}\" @ONLY)
  file(INSTALL \"${policy_file}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/polkit-1/actions\")
")
install(DIRECTORY ${LUMORA_ICON_DIR}/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
# Installed in place, the desktop's caches learn the new types at once; a staged install
# (DESTDIR, a package) leaves that to the package manager's triggers.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    find_program(update_mime update-mime-database)
    find_program(update_desktop update-desktop-database)
    if(update_mime)
      execute_process(COMMAND \"\${update_mime}\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/mime\")
    endif()
    if(update_desktop)
      execute_process(COMMAND \"\${update_desktop}\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
    endif()
  endif()
")

# The staged-install test installs the whole build, so everything it installs must be
# built first.
if(TARGET shell_test_install)
  add_dependencies(shell_test_install lumora_icons)
  foreach(installed lumora log lumora-loggen)
    if(TARGET ${installed})
      add_dependencies(shell_test_install ${installed})
      string(REPLACE "-" "_" macro ${installed})
      target_compile_definitions(shell_test_install PRIVATE LUMORA_INSTALLS_${macro}=1)
    endif()
  endforeach()
endif()
