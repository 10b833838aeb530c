# kaleon_add_actor(<name> SOURCES ... [TEST_SOURCES ...] [DATA ...] [LIBS ...])
#
# Builds the actor's code once as an object library (actor_<name>_core) and links it into the
# loadable module lib/kaleon-0.5/actor/libactor_<name>.so, which exports only the version integer
# and get_plugin_info, and into the test executable test_actor_<name>, which may call internal
# functions directly. DATA files are copied to share/kaleon-0.5/actor/actor_<name>/.
function(kaleon_add_actor name)
  _kaleon_add_plugin(actor ${name} ${ARGN})
endfunction()

# kaleon_add_morph(<name> SOURCES ... [TEST_SOURCES ...]): a transition plug-in libmorph_<name>.so.
function(kaleon_add_morph name)
  _kaleon_add_plugin(morph ${name} ${ARGN})
endfunction()

function(_kaleon_add_plugin kind name)
  cmake_parse_arguments(ARG "" "" "SOURCES;TEST_SOURCES;DATA;LIBS" ${ARGN})
  set(core ${kind}_${name}_core)
  add_library(${core} OBJECT ${ARG_SOURCES})
  target_link_libraries(${core} PUBLIC kaleon ${ARG_LIBS})
  target_include_directories(${core} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

  set(module ${kind}_${name})
  add_library(${module} MODULE $<TARGET_OBJECTS:${core}>)
  target_link_libraries(${module} PRIVATE kaleon ${ARG_LIBS})
  if(kind STREQUAL "actor")
    set(outdir ${KALEON_ACTOR_OUTPUT_DIR})
    set(instdir ${KALEON_INSTALL_ACTOR_DIR})
  else()
    set(outdir ${KALEON_MORPH_OUTPUT_DIR})
    set(instdir ${KALEON_INSTALL_MORPH_DIR})
  endif()
  # Only the two entry symbols leave the library; a missing host symbol fails at link time.
  set_target_properties(${module} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${outdir}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin.map)
  target_link_options(${module} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin.map)
  # clang's sanitizer runtime lives in the executable only, so its symbols stay open until load.
  if(NOT (KALEON_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${module} PRIVATE -Wl,-z,defs)
  endif()
  install(TARGETS ${module} LIBRARY DESTINATION ${instdir})

  if(ARG_DATA)
    set(datadir ${KALEON_DATA_OUTPUT_DIR}/${kind}/${kind}_${name})
    foreach(file ${ARG_DATA})
      get_filename_component(base ${file} NAME)
      configure_file(${file} ${datadir}/${base} COPYONLY)
    endforeach()
    install(FILES ${ARG_DATA} DESTINATION ${KALEON_INSTALL_DATA_DIR}/${kind}/${kind}_${name})
  endif()

  if(KALEON_BUILD_TESTS AND ARG_TEST_SOURCES)
    set(test test_${kind}_${name})
    add_executable(${test} ${ARG_TEST_SOURCES} $<TARGET_OBJECTS:${core}>)
    target_link_libraries(${test} PRIVATE kaleon ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    add_dependencies(${test} ${module})
    gtest_discover_tests(${test} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "KALEON_ACTOR_PATH=${KALEON_ACTOR_OUTPUT_DIR};KALEON_MORPH_PATH=${KALEON_MORPH_OUTPUT_DIR};KALEON_DATA_DIR=${KALEON_DATA_OUTPUT_DIR}")
  endif()
endfunction()
