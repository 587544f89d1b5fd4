# Installs the project into a scratch DESTDIR and checks that the desktop
# learns about the program and its documents: the launcher, the document
# type for *.kxd, and the icons both refer to.
file(REMOVE_RECURSE "${SCRATCH}")
set(ENV{DESTDIR} "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
set(root "${SCRATCH}/usr")
foreach(f bin/kestrix share/applications/kestrix.desktop share/mime/packages/kestrix.xml
          share/icons/hicolor/scalable/apps/kestrix.svg share/icons/hicolor/48x48/apps/kestrix.png
          share/icons/hicolor/256x256/apps/kestrix.png
          share/icons/hicolor/256x256/mimetypes/application-x-kestrix-document.png
          share/kestrix/systemd/kestrix-update.service.in share/kestrix/systemd/kestrix-update.timer.in)
  if(NOT EXISTS "${root}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(READ "${root}/share/applications/kestrix.desktop" desktop)
file(READ "${root}/share/mime/packages/kestrix.xml" mime)
foreach(needle "Exec=kestrix %f" "Icon=kestrix" "MimeType=application/x-kestrix-document;")
  string(FIND "${desktop}" "${needle}" at)
  if(at LESS 0)
    message(FATAL_ERROR "kestrix.desktop lacks '${needle}'")
  endif()
endforeach()
foreach(needle "type=\"application/x-kestrix-document\"" "<glob pattern=\"*.kxd\"/>"
               "<comment>Kestrix.Document</comment>" "application-x-kestrix-document")
  string(FIND "${mime}" "${needle}" at)
  if(at LESS 0)
    message(FATAL_ERROR "kestrix.xml lacks '${needle}'")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
