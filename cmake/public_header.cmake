# A library's one public header: other folders see the library through
# `header` alone. The public include folder, made in the build folder, holds
# nothing else; the library's own files find each other in their folder.
function(zavex_public_header target header)
  set(face ${CMAKE_CURRENT_BINARY_DIR}/face/${target})
  file(GENERATE OUTPUT ${face}/${header} CONTENT "#include \"${CMAKE_CURRENT_SOURCE_DIR}/${header}\"\n")
  target_include_directories(${target} PUBLIC ${face})
endfunction()
