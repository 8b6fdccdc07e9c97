# cmake -DPROGRAM=FILE -DLIMIT=BYTES -P check_program_size.cmake
#
# Fails when FILE is larger than LIMIT bytes: every archive carries the
# extractor program, so its size is kept in check by the tests.
file(SIZE "${PROGRAM}" bytes)
get_filename_component(name "${PROGRAM}" NAME)
if(bytes GREATER LIMIT)
  message(FATAL_ERROR "${name} is ${bytes} bytes, more than its limit of ${LIMIT}: "
          "see what takes the room with nm --size-sort and a linker map (-Wl,-Map)")
endif()
message(STATUS "${name}: ${bytes} bytes (limit ${LIMIT})")
