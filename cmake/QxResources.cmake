# qx_add_resources(TARGET RCFILE [WINDOWS_RC FILE] [EXCLUDE NAME...]): links the resources listed in
# RCFILE into TARGET, but those named in EXCLUDE, where FindResourceData(HInstance, ...) finds them by
# name and type. On Windows, windres compiles
# RCFILE instead, or WINDOWS_RC, a script of the program's own that #includes RCFILE and adds what only
# Windows has (the version resource, the manifest).
#
# RCFILE lines read `NAME TYPE "file"`, the file relative to RCFILE's folder; `//` starts a comment
# and blank lines are skipped. Each file is pulled into the executable by the assembler's .incbin,
# which stays fast for payloads of any size; the generated table names the bytes. The files are
# dependencies of the table, so an edited resource relinks, and an edited RCFILE reconfigures.
#
# A resource named as the updater's payload is checked at build time to claim its sum, as the updater
# requires (cmake/QxCheckPayload.cmake); the name and the mark are taken from the sources.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/engine/Product.h QX_PAYLOAD_RESOURCE
  REGEX "PayloadResourceName = \"[^\"]+\"")
string(REGEX REPLACE ".*= \"([^\"]+)\".*" "\\1" QX_PAYLOAD_RESOURCE "${QX_PAYLOAD_RESOURCE}")
file(STRINGS ${PROJECT_SOURCE_DIR}/src/engine/PayloadFormat.h QX_SUMMED_MARKER
  REGEX "kSummedMarker\\[\\] = \"[^\"]+\"")
string(REGEX REPLACE ".*= \"([^\"]+)\".*" "\\1" QX_SUMMED_MARKER "${QX_SUMMED_MARKER}")
if(NOT QX_PAYLOAD_RESOURCE MATCHES "^[A-Z0-9]+$" OR NOT QX_SUMMED_MARKER MATCHES "^....$")
  message(FATAL_ERROR "the payload resource's name or the summed mark is not found in src/engine")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/engine/Product.h ${PROJECT_SOURCE_DIR}/src/engine/PayloadFormat.h)
set(QX_CHECK_PAYLOAD ${CMAKE_CURRENT_LIST_DIR}/QxCheckPayload.cmake)

function(qx_add_resources target rcfile)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "WINDOWS_RC" "EXCLUDE")
  get_filename_component(rcfile "${rcfile}" ABSOLUTE)
  get_filename_component(rcdir "${rcfile}" DIRECTORY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${rcfile}")

  # Read line by line without letting CMake's list separator split a line.
  file(READ "${rcfile}" text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")

  set(asm "")
  set(declarations "")
  set(entries "")
  set(files "")
  set(index 0)
  set(lineno 0)
  foreach(line IN LISTS lines)
    math(EXPR lineno "${lineno} + 1")
    if(line MATCHES "^[ \t]*(//.*)?$")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*([^ \t\"/]+)[ \t]+([^ \t\"/]+)[ \t]+\"([^\"]+)\"[ \t]*(//.*)?$")
      message(FATAL_ERROR "${rcfile}:${lineno}: expected NAME TYPE \"file\", found: ${line}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    if(name IN_LIST arg_EXCLUDE)
      continue()
    endif()
    # The types by their Windows numbers: ICON stands for the icon group that windres makes of it.
    if(CMAKE_MATCH_2 STREQUAL "RCDATA")
      set(type RT_RCDATA)
    elseif(CMAKE_MATCH_2 STREQUAL "ICON")
      set(type RT_GROUP_ICON)
    else()
      message(FATAL_ERROR "${rcfile}:${lineno}: unknown resource type ${CMAKE_MATCH_2}")
    endif()
    get_filename_component(file "${CMAKE_MATCH_3}" ABSOLUTE BASE_DIR "${rcdir}")
    list(APPEND files "${file}")
    string(TOUPPER "${name}" upper)
    if(upper STREQUAL QX_PAYLOAD_RESOURCE AND type STREQUAL RT_RCDATA)
      set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_payload.checked")
      add_custom_command(OUTPUT "${stamp}"
        COMMAND ${CMAKE_COMMAND} "-DPAYLOAD=${file}" "-DMARK=${QX_SUMMED_MARKER}" "-DSTAMP=${stamp}" -P ${QX_CHECK_PAYLOAD}
        DEPENDS "${file}" ${QX_CHECK_PAYLOAD}
        COMMENT "Checking that ${file} claims its sum")
      add_custom_target(${target}_payload DEPENDS "${stamp}")
      add_dependencies(${target} ${target}_payload)
    endif()
    set(symbol "qx_resource_${index}")
    string(APPEND asm
      "    \".globl ${symbol}_begin\\n\"\n"
      "    \".hidden ${symbol}_begin\\n\"\n"
      "    \".globl ${symbol}_end\\n\"\n"
      "    \".hidden ${symbol}_end\\n\"\n"
      "    \".balign 16\\n\"\n"
      "    \"${symbol}_begin:\\n\"\n"
      "    \".incbin \\\"${file}\\\"\\n\"\n"
      "    \"${symbol}_end:\\n\"\n")
    string(APPEND declarations
      "extern \"C\" const uint8_t ${symbol}_begin[];\n"
      "extern \"C\" const uint8_t ${symbol}_end[];\n")
    string(APPEND entries "    {\"${name}\", ${type}, ${symbol}_begin, ${symbol}_end},\n")
    math(EXPR index "${index} + 1")
  endforeach()

  if(WIN32)
    # windres finds the files named in the scripts in the folders on its search path.
    set(script "${rcfile}")
    if(arg_WINDOWS_RC)
      get_filename_component(script "${arg_WINDOWS_RC}" ABSOLUTE)
      get_filename_component(scriptdir "${script}" DIRECTORY)
      file(GLOB local_files "${scriptdir}/*")
      list(APPEND files ${local_files})
    endif()
    target_sources(${target} PRIVATE "${script}")
    set_source_files_properties("${script}" TARGET_DIRECTORY ${target} PROPERTIES
      INCLUDE_DIRECTORIES "${rcdir}" OBJECT_DEPENDS "${files}")
    target_link_libraries(${target} PRIVATE qx_platform)
    return()
  endif()

  if(index EQUAL 0)
    set(table "HINSTANCE__ qxLinkedResources = {nullptr, 0};\n")
  else()
    set(table
      "asm(\".pushsection .rodata\\n\"\n${asm}    \".popsection\\n\");\n\n"
      "${declarations}\n"
      "namespace {\nconst ResourceEntry entries[] = {\n${entries}};\n}\n\n"
      "HINSTANCE__ qxLinkedResources = {entries, ${index}};\n")
  endif()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  file(CONFIGURE OUTPUT "${out}" CONTENT
    "// Generated from ${rcfile}; do not edit.\n#include \"LinkedResources.h\"\n\n${table}" @ONLY)
  # The table is the Linux backend's (LinkedResources.h); only its own source sees the backend's folder.
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${files}"
    INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/src/platform/linux)
  target_sources(${target} PRIVATE "${out}")
  target_link_libraries(${target} PRIVATE qx_platform)
endfunction()
