# Statically linked programs that run on any x86-64 Linux.
#
# Where the compact C library is installed (Debian's musl-tools), such a
# program is compiled against that library's headers with the compiler's own
# C++ headers and linked with that library and the compiler's static C++
# runtime, plus the shims in platform/static_runtime, without run-time type
# information (nothing asks for it; exceptions keep theirs): under 200,000
# bytes (the tests hold the extractor program to that limit) where a static
# program on the system C library takes about 1 MB. Without the
# compact library it is linked statically against the system C library.
# Everything is found by asking the compilers, not by fixed paths.

get_filename_component(ZAVEX_STATIC_RUNTIME_DIR ${CMAKE_CURRENT_LIST_DIR}/../platform/static_runtime ABSOLUTE)

# Runs `command` and leaves what it printed (standard output and error) in `out`.
function(zavex_query out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE text RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    set(text "")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Finds the compact C library: its header folders (in search order) in
# ZAVEX_COMPACT_C_INCLUDES and its start files and library in
# ZAVEX_COMPACT_C_<crt1.o|crti.o|crtn.o|libc.a>; ZAVEX_COMPACT_C_FOUND says
# whether all were found.
function(zavex_find_compact_c)
  set(ZAVEX_COMPACT_C_FOUND FALSE PARENT_SCOPE)
  find_program(ZAVEX_MUSL_GCC musl-gcc)
  if(NOT ZAVEX_MUSL_GCC OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  # The compiler driver, run verbosely through the wrapper, names the
  # wrapper's configuration file, which lies beside the library ("Reading
  # [s]pecs from FILE": gcc's own word); its preprocessor lists the header
  # folders.
  zavex_query(version ${ZAVEX_MUSL_GCC} -v)
  if(NOT version MATCHES "Reading [s]pecs from ([^\n]+)")
    return()
  endif()
  get_filename_component(lib_dir "${CMAKE_MATCH_1}" DIRECTORY)
  zavex_query(search ${ZAVEX_MUSL_GCC} -xc -E -v /dev/null)
  if(NOT search MATCHES "#include <\\.\\.\\.> search starts here:\n(.*)\nEnd of search list")
    return()
  endif()
  string(REGEX REPLACE "\n *" ";" includes " ${CMAKE_MATCH_1}")
  string(STRIP "${includes}" includes)
  list(TRANSFORM includes STRIP)
  list(REMOVE_ITEM includes "")
  foreach(piece crt1.o crti.o crtn.o libc.a)
    find_file(ZAVEX_COMPACT_C_${piece} ${piece} PATHS ${lib_dir} NO_DEFAULT_PATH)
    if(NOT ZAVEX_COMPACT_C_${piece})
      return()
    endif()
  endforeach()
  set(ZAVEX_COMPACT_C_INCLUDES ${includes} PARENT_SCOPE)
  set(ZAVEX_COMPACT_C_FOUND TRUE PARENT_SCOPE)
endfunction()

# The libraries `library` stands on, itself first, each once: the targets
# named in LINK_LIBRARIES, followed through their own.
function(zavex_library_closure out library)
  set(closure "")
  set(pending ${library})
  while(pending)
    list(POP_FRONT pending lib)
    if(NOT TARGET ${lib} OR lib IN_LIST closure)
      continue()
    endif()
    get_target_property(imported ${lib} IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND closure ${lib})
    get_target_property(type ${lib} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${lib} LINK_LIBRARIES)
      if(deps)
        list(APPEND pending ${deps})
      endif()
    endif()
    get_target_property(interface_deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(interface_deps)
      list(APPEND pending ${interface_deps})
    endif()
  endwhile()
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

# The sources of `lib` as absolute paths.
function(zavex_library_sources out lib)
  get_target_property(type ${lib} TYPE)
  set(sources "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(dir ${lib} SOURCE_DIR)
    get_target_property(relative ${lib} SOURCES)
    foreach(source ${relative})
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${dir})
      list(APPEND sources ${source})
    endforeach()
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# zavex_add_static_program(NAME MAIN_SOURCE LIBRARY library [FAST library...]
#                          [SMALL file...])
#
# A program from MAIN_SOURCE and LIBRARY with everything it links, left in
# the build folder. Static unless ZAVEX_STATIC_SFX is off (sanitizer and fuzz
# builds). On the compact C library the sources are compiled once more, for
# size, except the FAST libraries' sources, which are compiled for speed
# (less the SMALL files among them, named without their folder).
function(zavex_add_static_program name main_source)
  cmake_parse_arguments(arg "" "LIBRARY" "FAST;SMALL" ${ARGN})
  add_executable(${name} ${main_source})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(ZAVEX_STATIC_SFX)
    zavex_find_compact_c()
  endif()
  zavex_library_closure(libraries ${arg_LIBRARY})
  if(NOT ZAVEX_STATIC_SFX OR NOT ZAVEX_COMPACT_C_FOUND)
    target_link_libraries(${name} PRIVATE ${arg_LIBRARY})
    if(ZAVEX_STATIC_SFX)
      target_link_options(${name} PRIVATE -static -Wl,--gc-sections -s)
      foreach(lib ${libraries})
        get_target_property(type ${lib} TYPE)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
          target_compile_options(${lib} PRIVATE -ffunction-sections -fdata-sections)
        endif()
      endforeach()
    endif()
    return()
  endif()

  # The compiler's C++ headers first, then the compact library's folders.
  set(cxx_includes ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  list(FILTER cxx_includes INCLUDE REGEX "/c\\+\\+/")
  # Optimised across files at the link (-flto): each function keeps the level
  # it was compiled with, for speed or for size.
  set(flags -ffunction-sections -fdata-sections -fno-rtti -flto -nostdinc)
  foreach(dir ${cxx_includes} ${ZAVEX_COMPACT_C_INCLUDES})
    list(APPEND flags "SHELL:-isystem ${dir}")
  endforeach()
  list(APPEND flags "-D__GLIBC_PREREQ(a,b)=0" "SHELL:-include ${ZAVEX_STATIC_RUNTIME_DIR}/header_shims.h")

  set(includes "")
  foreach(lib ${libraries})
    list(APPEND includes $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  foreach(lib ${libraries})
    zavex_library_sources(sources ${lib})
    if(NOT sources)
      continue()
    endif()
    set(fast "")
    if(lib IN_LIST arg_FAST)
      set(fast ${sources})
      foreach(source ${sources})
        get_filename_component(file ${source} NAME)
        if(file IN_LIST arg_SMALL)
          list(REMOVE_ITEM fast ${source})
        endif()
      endforeach()
      list(REMOVE_ITEM sources ${fast})
    endif()
    foreach(kind fast small)
      set(files ${fast})
      # The fast functions start on a cache line, so that where the
      # linker places the code does not move their loops across lines.
      set(level -O2 -falign-functions=64)
      if(kind STREQUAL "small")
        set(files ${sources})
        set(level -Oz)
      endif()
      if(NOT files)
        continue()
      endif()
      set(objects ${name}_${lib}_${kind})
      add_library(${objects} OBJECT ${files})
      target_include_directories(${objects} PRIVATE ${includes})
      target_compile_options(${objects} PRIVATE ${flags} ${level})
      target_link_libraries(${name} PRIVATE ${objects})
    endforeach()
  endforeach()
  # The tests hold a program built this way to its size limit.
  set_target_properties(${name} PROPERTIES ZAVEX_COMPACT_C ON)
  set(formatter ${ZAVEX_STATIC_RUNTIME_DIR}/compact_printf.cpp ${ZAVEX_STATIC_RUNTIME_DIR}/text_format.cpp)
  set(heap ${ZAVEX_STATIC_RUNTIME_DIR}/compact_malloc.cpp ${ZAVEX_STATIC_RUNTIME_DIR}/small_heap.cpp
           ${ZAVEX_STATIC_RUNTIME_DIR}/exception_memory.cpp)
  set(shims ${ZAVEX_STATIC_RUNTIME_DIR}/runtime_shims.cpp ${ZAVEX_STATIC_RUNTIME_DIR}/frame_lookup.cpp ${formatter} ${heap})
  target_sources(${name} PRIVATE ${shims})
  # The shims stand in for the libraries' own definitions, which the link
  # would otherwise take: they are compiled to machine code at once, not
  # left to the link-time optimiser. Nothing is thrown through the
  # formatter, the heap (the exceptions' memory too), nor through the frame
  # lookup (the unwinder calls it, and it returns): they need no unwind
  # tables.
  set_source_files_properties(${shims} PROPERTIES COMPILE_OPTIONS "-fno-lto")
  set_source_files_properties(${formatter} ${heap} ${ZAVEX_STATIC_RUNTIME_DIR}/frame_lookup.cpp
                              PROPERTIES COMPILE_OPTIONS "-fno-lto;-fno-exceptions;-fno-asynchronous-unwind-tables")
  target_include_directories(${name} PRIVATE ${includes})
  target_compile_options(${name} PRIVATE ${flags} -Oz)

  # The start files go before the objects, the libraries and end files after.
  foreach(piece crtbeginT.o crtend.o libstdc++.a libgcc.a libgcc_eh.a)
    zavex_query(path_${piece} ${CMAKE_CXX_COMPILER} -print-file-name=${piece})
  endforeach()
  # --eh-frame-hdr: the sorted table of unwind entries that frame_lookup
  # searches. The segments follow each other in the file without page
  # padding: code and read-only data share one segment (noseparate-code),
  # and the writable data starts on the file's next byte (a small common
  # page size) with no read-only-after-start part, which the compact
  # library's start-up of a static program never protects anyway
  # (norelro). The kernel still maps every segment at its page offset.
  # The link-time optimiser sees the program whole, in one piece
  # (-flto-partition=none): split into pieces for threads, it gives each
  # piece its own copies of what several of them use.
  # No build id: nothing looks the program up by one.
  target_link_options(${name} PRIVATE -flto -flto-partition=none -Os -static -nostdlib -Wl,--gc-sections -Wl,--eh-frame-hdr -s
    -Wl,-z,noseparate-code -Wl,-z,norelro -Wl,-z,common-page-size=64 -Wl,--build-id=none
    ${ZAVEX_COMPACT_C_crt1.o} ${ZAVEX_COMPACT_C_crti.o} ${path_crtbeginT.o})
  target_link_libraries(${name} PRIVATE
    -Wl,--start-group ${path_libstdc++.a} ${path_libgcc.a} ${path_libgcc_eh.a} ${ZAVEX_COMPACT_C_libc.a} -Wl,--end-group
    ${path_crtend.o} ${ZAVEX_COMPACT_C_crtn.o})
  # What the linker keeps that is never loaded nor read: the compilers'
  # version strings and the C++ runtime's notes for tracing tools.
  if(CMAKE_OBJCOPY)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} -R .comment -R .note.stapsdt $<TARGET_FILE:${name}>)
  endif()
endfunction()
