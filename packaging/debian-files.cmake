# Run by CPack in the staged package tree, before the .deb is made: for
# either package (CPACK_ORVEL_DEB_NAME), its copyright and changelog, and the
# manual page of the one that has it.
set(doc ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_ORVEL_DEB_NAME})
set(man ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/man1)
message(STATUS "staging: ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
# With modes of their own: the copies in the build tree have the modes of the
# clone's files, which a umask of 077 makes unreadable to others.
file(COPY ${CPACK_ORVEL_DEBIAN_DIR}/copyright ${CPACK_ORVEL_DEBIAN_DIR}/changelog DESTINATION ${doc}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(compressed ${doc}/changelog)
if(EXISTS ${man}/orvel.1)
  # The manual page names the folders of the installed package, not of the stage.
  file(READ ${man}/orvel.1 page)
  string(REPLACE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/" "/" page "${page}")
  file(WRITE ${man}/orvel.1 "${page}")
  list(APPEND compressed ${man}/orvel.1)
endif()
# gzip -n: no name or time stamp in the compressed file.
foreach(file ${compressed})
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
