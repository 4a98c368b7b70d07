# km_own_include(<out> <name> <dir>): a folder in the build tree that holds only a link to <dir>,
# so that "<dir without src/>/X.h" resolves there and no other folder of the tree does.
function(km_own_include out name dir)
  string(REGEX REPLACE "^src/" "" rel ${dir})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent ${root}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${root}/${rel} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# km_library(<name> <dir> DEPS ...): a library of every source file in <dir>. Headers are
# included by their folder from src/ (e.g. "platform/rtl/SysUtils.h", "common/unit_Encryption.h").
# A library sees its own headers and those of what it links, nothing else: an include against the
# layers fails to compile.
function(km_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h ${CMAKE_SOURCE_DIR}/${dir}/*.ui
       ${CMAKE_SOURCE_DIR}/${dir}/*.qrc)
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|h|ui|qrc)$")
  foreach(ex ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${dir}/${ex})
  endforeach()
  km_own_include(inc ${name} ${dir})
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(cpps)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${inc})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/${dir})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${inc})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# km_test(<name> <dir> MAIN core|gui LIBS ...): one GoogleTest program of every .cpp in <dir>.
function(km_test name dir)
  cmake_parse_arguments(ARG "" "MAIN" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    message(FATAL_ERROR "km_test(${name}): no test source in ${dir}")
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} km_test_main_${ARG_MAIN})
  target_compile_definitions(${name} PRIVATE KM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()
