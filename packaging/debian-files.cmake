# Run by CPack in the staged package tree, before the .deb is made.
set(doc ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/orvel)
set(man ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/man1)
message(STATUS "staging: ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
file(COPY ${CPACK_ORVEL_DEBIAN_DIR}/copyright DESTINATION ${doc})
file(COPY ${CPACK_ORVEL_DEBIAN_DIR}/changelog DESTINATION ${doc})
# gzip -n: no name or time stamp in the compressed file.
foreach(file ${doc}/changelog ${man}/orvel.1)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
