# kaleon_add_actor(<name> SOURCES ... [DATA ...] [LIBS ...])
#
# Builds the actor plug-in libactor_<name>.so from SOURCES (C or C++) against kaleon::kaleon:
# position-independent, hidden symbols with only __kn_plugin_kaleon_api_version and
# get_plugin_info exported, and -z defs so that a missing host function fails at link time.
# The library lands in <build>/actor/ and DATA files in <build>/data/actor/actor_<name>/, so
#     KALEON_ACTOR_PATH=<build>/actor KALEON_DATA_DIR=<build>/data kaleon info <name>
# tries it without installing. `cmake --install` puts it where the host finds it:
#   KALEON_INSTALL_FOR_USER=ON (the default): the user's folder $XDG_DATA_HOME/kaleon-0.5/actor
#     (~/.local/share/kaleon-0.5/actor), no root needed;
#   KALEON_INSTALL_FOR_USER=OFF: <prefix>/lib/kaleon-0.5/actor, as a distribution package does
#     (use the prefix kaleon itself was installed to).
# This is the installed kit; kaleon's own tree builds its actors with cmake/KaleonPlugin.cmake.
include_guard(GLOBAL)
include(GNUInstallDirs)

if(DEFINED ENV{XDG_DATA_HOME} AND "$ENV{XDG_DATA_HOME}" MATCHES "^/")
  set(KALEON_USER_DIR "$ENV{XDG_DATA_HOME}/kaleon-0.5")
else()
  set(KALEON_USER_DIR "$ENV{HOME}/.local/share/kaleon-0.5")
endif()
option(KALEON_INSTALL_FOR_USER
  "Install actors into ${KALEON_USER_DIR} rather than under CMAKE_INSTALL_PREFIX" ON)

function(kaleon_add_actor name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DATA;LIBS" ${ARGN})
  if(NOT name MATCHES "^[A-Za-z0-9_-]+$")
    message(FATAL_ERROR "kaleon_add_actor: '${name}' is not a registered name (letters, digits, "
                        "'_' and '-' only)")
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "kaleon_add_actor(${name}): no SOURCES given")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kaleon_add_actor(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()

  set(target actor_${name})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE kaleon::kaleon ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX "lib"
    OUTPUT_NAME actor_${name}
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/actor
    LINK_DEPENDS ${KALEON_PLUGIN_MAP})
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${KALEON_PLUGIN_MAP}" "LINKER:-z,defs")

  if(KALEON_INSTALL_FOR_USER)
    set(libdir ${KALEON_USER_DIR}/actor)
    set(datadir ${KALEON_USER_DIR}/actor/actor_${name})
  else()
    set(libdir ${CMAKE_INSTALL_LIBDIR}/kaleon-0.5/actor)
    set(datadir ${CMAKE_INSTALL_DATADIR}/kaleon-0.5/actor/actor_${name})
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION ${libdir})
  if(ARG_DATA)
    foreach(file ${ARG_DATA})
      get_filename_component(base ${file} NAME)
      configure_file(${file} ${CMAKE_BINARY_DIR}/data/actor/actor_${name}/${base} COPYONLY)
    endforeach()
    install(FILES ${ARG_DATA} DESTINATION ${datadir})
  endif()
endfunction()
