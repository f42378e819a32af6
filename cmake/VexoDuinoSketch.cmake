# vexo_add_sketch(<name> <sources...>): a program made of one sketch
# (setup() and loop(); the library supplies main), linked with the library.
# `cmake --install` puts it in <prefix>/bin, and there it finds the library
# relative to itself, in the prefix's library folder: a prefix moved, or
# copied to the Pi as a folder, runs where it lands.
function(vexo_add_sketch name)
  if(NOT ARGN)
    message(FATAL_ERROR "vexo_add_sketch(${name}): no source file")
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE VexoDuino::VexoDuino)
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/${VexoDuino_BIN_TO_LIB}")
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()
