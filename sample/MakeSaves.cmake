# Plays sample/saves.script on the built sample game and keeps the games it
# saves for the tests that start from them (run with cmake -P, under an X
# display: a save asks for its comment in a GTK dialog).
#
#   cmake -DBIN=DIR -DSCRIPT=FILE -DWORK=DIR -DOUT=DIR -P MakeSaves.cmake
#
# BIN holds the program, its libraries, the data ("data") and kplog; WORK is
# the install folder of the play (made anew; "data" links to BIN's); OUT
# receives the files of its Savedata folder. A play that stops, an error in
# the game's log or a message box fails with what the play reported.
cmake_minimum_required(VERSION 3.25)

foreach(var BIN SCRIPT WORK OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "MakeSaves.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT DEFINED ENV{DISPLAY})
  message(FATAL_ERROR "MakeSaves.cmake runs under an X display (the save-comment dialog)")
endif()

file(REMOVE_RECURSE ${WORK} ${OUT})
file(MAKE_DIRECTORY ${WORK}/run)
file(CREATE_LINK ${BIN}/data ${WORK}/data SYMBOLIC)

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=WAYLAND_DISPLAY --unset=KP_AUTOPLAY_BOXES
    --unset=KP_AUTOPLAY_DIALOGS
    SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy GSETTINGS_BACKEND=memory
    KP7365_INSTALL_DIR=${WORK} XDG_RUNTIME_DIR=${WORK}/run
    KP_AUTOPLAY=${SCRIPT} KP_AUTOPLAY_SCREENSHOTS=${WORK}/shots
    ${BIN}/kp7365.zidir
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
  TIMEOUT 300)

# The log's error records, one a line.
set(errors "")
if(EXISTS ${WORK}/kp7365-zidir.log)
  execute_process(COMMAND ${BIN}/kplog dump ${WORK}/kp7365-zidir.log
    RESULT_VARIABLE log_status OUTPUT_VARIABLE log ERROR_VARIABLE log_err)
  if(NOT log_status EQUAL 0)
    set(errors "the log is damaged: ${log_err}\n")
  endif()
  string(REGEX MATCHALL "#[0-9]+ error [^\n]*" error_lines "${log}")
  foreach(line IN LISTS error_lines)
    string(APPEND errors "${line}\n")
  endforeach()
endif()
set(boxes "")
if(EXISTS ${WORK}/shots/message-boxes.txt)
  file(READ ${WORK}/shots/message-boxes.txt boxes)
endif()

if(NOT status EQUAL 0 OR NOT errors STREQUAL "" OR NOT boxes STREQUAL ""
    OR NOT EXISTS ${WORK}/Savedata/kp7365-trial-a-0001.bin)
  # The play's own report (autoplay: line N: ...) is on its error output.
  string(REGEX MATCHALL "autoplay: [^\n]*" report "${err}")
  list(JOIN report "\n" report)
  message(FATAL_ERROR "the play of ${SCRIPT} for the shipped saves failed (status ${status}):\n"
    "${report}\n${errors}${boxes}(the play's folder: ${WORK})")
endif()

file(MAKE_DIRECTORY ${OUT})
file(GLOB saves ${WORK}/Savedata/*)
file(COPY ${saves} DESTINATION ${OUT})
