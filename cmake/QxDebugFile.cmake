# qx_split_debug_info(TARGET DEBUG_NAME): after each link, moves the debug information of the Windows
# program TARGET into the file DEBUG_NAME beside it and strips the program, leaving it a debug link
# (that file's name and checksum) by which a debugger finds the debug file. Players get the lean
# program; the publisher keeps the debug file for crash reports.
find_program(QX_OBJCOPY NAMES ${QX_MINGW_TRIPLET}-objcopy REQUIRED)

function(qx_split_debug_info target debug_name)
  set(program $<TARGET_FILE:${target}>)
  set(debug_file $<TARGET_FILE_DIR:${target}>/${debug_name})
  # objcopy writes the current time into the header of each file it makes, unless SOURCE_DATE_EPOCH
  # gives another: 0, as the linker writes it (--no-insert-timestamp), keeps the build reproducible.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${QX_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug ${program} ${debug_file}
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${debug_file} ${program}
    VERBATIM)
endfunction()
