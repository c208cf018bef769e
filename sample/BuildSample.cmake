# Builds the sample game's data with the data tools (run with cmake -P).
#
#   cmake -DTOOLS=DIR -DSOURCE=DIR -DWORK=DIR -DINSTALL=DIR -P BuildSample.cmake
#
# TOOLS holds the tools (cd3, dtfa, eudc, gaf4, picgen, scnvar, shbin,
# sndbank, synth, vpak), SOURCE is sample/, WORK a folder for intermediate
# files, INSTALL the install folder the product library names; the data go
# into its "data" folder (the HD and CD data folders of the sample product).
cmake_minimum_required(VERSION 3.25)

foreach(var TOOLS SOURCE WORK INSTALL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "BuildSample.cmake needs -D${var}=...")
  endif()
endforeach()

set(DATA ${INSTALL}/data)
file(MAKE_DIRECTORY ${WORK}/pictures ${WORK}/containers ${WORK}/tables ${WORK}/sounds ${DATA})

# Runs a tool; any failure stops the build with the tool's output.
function(run tool)
  execute_process(COMMAND ${TOOLS}/${tool} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${tool} ${ARGN} failed (${rc}):\n${out}${err}")
  endif()
endfunction()

# --- pictures -------------------------------------------------------------------
file(GLOB picture_sources ${SOURCE}/pictures/*.pic)
foreach(src ${picture_sources})
  run(picgen ${src} ${WORK}/pictures)
endforeach()
set(P ${WORK}/pictures)
set(C ${WORK}/containers)

# A ".4ag" container: gaf4 create NAME PICTURE... (options pass through).
function(container name)
  run(gaf4 create ${C}/${name} ${ARGN})
endfunction()

# Window pictures (wnd.arc).
container(Config1.4ag ${P}/Config1.png)
container(SelectionWnd.4ag ${P}/SelectionWnd.png)
container(Log.4ag ${P}/Log.png)
container(dialog.4ag ${P}/dialog_frame.png ${P}/dialog_parts.png)
container(Save.4ag ${P}/save.png)
container(Load.4ag ${P}/load.png)
container(SystemTray.4ag ${P}/SystemTray.png)
container(msgwnd.4ag ${P}/window.png)
# The title: picture 0 the pop-up menu skin, picture 1 the background atlas.
container(Title.4ag ${P}/title_popup.png ${P}/title_atlas.png)
# Backgrounds and character pictures: the scenario's picture n is entry n - 1.
container(bg0000.4ag ${P}/bg_gate.png ${P}/bg_hill.png ${P}/bg_station.png)
container(bu0000.4ag
  --alpha ${P}/misaki_a.png --origin 200,560 ${P}/misaki.png
  --alpha ${P}/misaki_smile_a.png --origin 200,560 ${P}/misaki_smile.png
  --alpha ${P}/ren_a.png --origin 200,560 ${P}/ren.png)

# --- tables, scenarios and variables ----------------------------------------------
set(T ${WORK}/tables)
file(GLOB layout_sources ${SOURCE}/layouts/*.txt)
foreach(src ${layout_sources})
  get_filename_component(name ${src} NAME_WE)
  if(name STREQUAL "Application")
    run(cd3 build ${src} ${T}/Application.Config.cd3)
  else()
    run(cd3 build ${src} ${T}/${name}.rcinfo.cd3)
  endif()
endforeach()
set(scenario_members)
file(GLOB scenario_sources ${SOURCE}/scenario/*.txt)
foreach(src ${scenario_sources})
  get_filename_component(name ${src} NAME_WE)
  run(cd3 build ${src} ${T}/${name}.cd3)
  list(APPEND scenario_members ${name}.cd3=${T}/${name}.cd3)
endforeach()
run(scnvar build ${SOURCE}/variables.txt ${T}/variable.bin)

# --- archives -----------------------------------------------------------------------
run(vpak create ${DATA}/kp7340.bin
  Application.Config.cd3=${T}/Application.Config.cd3
  ShortcutMenu.rcinfo.cd3=${T}/ShortcutMenu.rcinfo.cd3
  TrayWnd.rcinfo.cd3=${T}/TrayWnd.rcinfo.cd3)
run(vpak create ${DATA}/wnd.arc
  BackLog.rcinfo.cd3=${T}/BackLog.rcinfo.cd3
  Config1.rcinfo.cd3=${T}/Config1.rcinfo.cd3
  Dialog.rcinfo.cd3=${T}/Dialog.rcinfo.cd3
  SaveMode.rcinfo.cd3=${T}/SaveMode.rcinfo.cd3
  SelectionWnd.rcinfo.cd3=${T}/SelectionWnd.rcinfo.cd3
  Config1.4ag=${C}/Config1.4ag
  SelectionWnd.4ag=${C}/SelectionWnd.4ag
  Log.4ag=${C}/Log.4ag
  dialog.4ag=${C}/dialog.4ag
  Save.4ag=${C}/Save.4ag
  Load.4ag=${C}/Load.4ag
  SystemTray.4ag=${C}/SystemTray.4ag
  msgwnd.4ag=${C}/msgwnd.4ag
  MenuBase.png=${P}/MenuBase.png
  MenuItemAdv.png=${P}/MenuItemAdv.png)
run(vpak create ${DATA}/gd.arc
  logo.png=${P}/logo.png
  Title.4ag=${C}/Title.4ag)
run(vpak create ${DATA}/CDFiles.arc variable.bin=${T}/variable.bin ${scenario_members})
# --- sprite sequences: their definitions and images (kp7364.bin) ---
run(cd3 build ${SOURCE}/sprites/figure.txt ${T}/figure.SpritePuy.cd3)
run(cd3 build ${SOURCE}/sprites/sunset.txt ${T}/sunset.SpritePuy.cd3)
run(vpak create ${DATA}/kp7364.bin
  figure.SpritePuy.cd3=${T}/figure.SpritePuy.cd3
  sunset.SpritePuy.cd3=${T}/sunset.SpritePuy.cd3
  figure_a.png=${P}/figure_a.png
  sunset_a.png=${P}/sunset_a.png)
file(COPY ${C}/bg0000.4ag ${C}/bu0000.4ag DESTINATION ${DATA})

# Window skins (compiled definition) and the pixel shaders.
run(dtfa compile ${SOURCE}/skin/skin.def ${DATA}/skin.bin)
run(shbin create ${DATA}/sh.bin)

# --- sounds -------------------------------------------------------------------------
# Each score becomes a WAV file, then an Ogg Vorbis stream.
file(GLOB score_sources ${SOURCE}/sounds/*.score)
foreach(src ${score_sources})
  get_filename_component(name ${src} NAME_WE)
  run(synth ${src} ${WORK}/sounds/${name}.wav)
  run(sndbank encode ${WORK}/sounds/${name}.wav ${WORK}/sounds/${name}.ogg)
endforeach()
set(S ${WORK}/sounds)
# Music: BGM n is entry n - 1 of BM0000.bin; loops restart at their start.
run(sndbank create ${DATA}/BM0000.bin ${S}/bgm_title.ogg ${S}/bgm_day.ogg ${S}/bgm_dusk.ogg)
# Effects: SE n is entry n - 1 of K0000.bin.
run(sndbank create ${DATA}/K0000.bin ${S}/se_door.ogg ${S}/se_chime.ogg ${S}/se_wind.ogg)
# Voices: voice n (of any character) is entry n - 1 of BV0000.
run(sndbank create ${DATA}/BV0000
  ${S}/voice01.ogg ${S}/voice02.ogg ${S}/voice03.ogg ${S}/voice04.ogg ${S}/voice05.ogg
  ${S}/voice06.ogg ${S}/voice07.ogg ${S}/voice08.ogg)
# The six system sound effects, and the silent loop that keeps the device awake.
run(sndbank create ${DATA}/k0000.bin
  ${S}/sys_cursor.ogg ${S}/sys_decide.ogg ${S}/sys_cancel.ogg
  ${S}/sys_open.ogg ${S}/sys_close.ogg ${S}/sys_error.ogg)
run(sndbank create ${DATA}/silent.bin ${S}/silent.ogg)

# --- user-defined characters ----------------------------------------------------------
# The definition file "eudd.def" and the two private fonts it names (with
# their MD5 digests) lie in the data folder.
run(eudc font ${SOURCE}/fonts/eudc1.glyphs ${WORK}/eudc1.bin)
run(eudc font ${SOURCE}/fonts/eudc2.glyphs ${WORK}/eudc2.bin)
configure_file(${SOURCE}/fonts/eudd.spec ${WORK}/eudd.spec COPYONLY)
run(eudc def ${WORK}/eudd.spec ${WORK}/eudd.def)
file(COPY ${WORK}/eudc1.bin ${WORK}/eudc2.bin ${WORK}/eudd.def DESTINATION ${DATA})
