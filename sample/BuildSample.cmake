# Builds the sample game's data with the data tools (run with cmake -P).
#
#   cmake -DTOOLS=DIR -DSOURCE=DIR -DWORK=DIR -DINSTALL=DIR -P BuildSample.cmake
#
# TOOLS holds the tools (cd3, dtfa, eudc, gaf4, movgen, picgen, scene3d, scnvar,
# shbin, sndbank, synth, vpak, xmodel), SOURCE is sample/, WORK a folder for intermediate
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
# The staff roll: pictures 0 and 1 the backgrounds, 2 and 3 the text sheets.
container(StaffRole.4ag ${P}/roll_sky.png ${P}/roll_glow.png ${P}/roll_sheet_a.png
  ${P}/roll_sheet_b.png)
# The wait screen: picture 0 its sheet of pieces.
container(WaitScreen.4ag ${P}/waitscreen.png)
# The extras: the tab bar, and each screen's picture 0 with its second one.
container(ExtraCommon.4ag ${P}/extra_tabs.png)
container(ExtraCG.4ag ${P}/extra_cg.png ${P}/extra_cg_sheet.png)
container(ExtraBGM.4ag ${P}/extra_bgm.png ${P}/extra_bgm_titles.png)
container(ExtraMemory.4ag ${P}/extra_memory.png ${P}/extra_memory_spare.png)
# Backgrounds and character pictures: the scenario's picture n is entry n - 1
# (picture 4, the gallery's tall tower, is packed in pieces; picture 5 is the
# texture movie's still, with its alpha and one mosaic area; picture 6 is the
# scene effects' scroll pair).
container(bg0000.4ag ${P}/bg_gate.png ${P}/bg_hill.png ${P}/bg_station.png ${P}/bg_tall.png
  --alpha ${P}/movie_still_a.png --mosaic 0,96,54,96,54 ${P}/movie_still.png
  ${P}/scroll_pair.png)
# The battle's type 0 attack pictures follow the character pictures (found by
# name, "m_enemy011b.png" and "m_enemy012b.png").
container(bu0000.4ag
  --alpha ${P}/misaki_a.png --origin 200,560 ${P}/misaki.png
  --alpha ${P}/misaki_smile_a.png --origin 200,560 ${P}/misaki_smile.png
  --alpha ${P}/ren_a.png --origin 200,560 ${P}/ren.png
  ${P}/m_enemy011b.png ${P}/m_enemy012b.png)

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
# The save screen's layout fits the screen and the thumbnails a save stores.
run(cd3 check savemode ${T}/SaveMode.rcinfo.cd3)
run(scnvar build ${SOURCE}/variables.txt ${T}/variable.bin)
# The picture gallery's table.
run(cd3 build ${SOURCE}/tables/ExtraCG.CGInfo.txt ${T}/ExtraCG.CGInfo.cd3)
# The scene effects' full-screen picture sequence 1.
run(cd3 build ${SOURCE}/tables/Anm001.txt ${T}/Anm001.cd3)

# --- archives -----------------------------------------------------------------------
run(vpak create ${DATA}/kp7340.bin
  Application.Config.cd3=${T}/Application.Config.cd3
  ShortcutMenu.rcinfo.cd3=${T}/ShortcutMenu.rcinfo.cd3
  TrayWnd.rcinfo.cd3=${T}/TrayWnd.rcinfo.cd3
  ExtraCG.CGInfo.cd3=${T}/ExtraCG.CGInfo.cd3)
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
  Title.4ag=${C}/Title.4ag
  StaffRole.4ag=${C}/StaffRole.4ag
  ExtraCommon.4ag=${C}/ExtraCommon.4ag
  ExtraCG.4ag=${C}/ExtraCG.4ag
  ExtraBGM.4ag=${C}/ExtraBGM.4ag
  ExtraMemory.4ag=${C}/ExtraMemory.4ag
  SelectPlace.png=${P}/SelectPlace.png
  SelectPlace.char.png=${P}/SelectPlace.char.png
  WaitScreen.4ag=${C}/WaitScreen.4ag)
# The quiz selection and the assort select: their pictures and the quiz's
# character table.
run(cd3 build ${SOURCE}/quiz/QuizChara.txt ${T}/QuizChara.cd3)
set(quiz_members QuizChara.cd3=${T}/QuizChara.cd3)
foreach(name CharaSelectBG CharaSelectFace QuestionSelectParts AssortSelectBg
    PemuroiAssort DornaAssort SokiAssort PemuroiAssortEx DornaAssortEx SokiAssortEx
    QC001_01 QC001_02 QC002_01 QC002_02 QC003_01 QC003_02 QC004_01 QC004_02 QC005_01
    QC005_02 QC006_01 QC006_02 QuizThum00 QuizThum01 QuizThum02 QuizThum03 QuizThum04
    QuizThumText00_01 QuizThumText00_02 QuizThumText01_01 QuizThumText01_02
    QuizThumText02_01 QuizThumText03_01 QuizThumText04_01)
  list(APPEND quiz_members ${name}.png=${P}/${name}.png)
endforeach()
run(vpak create ${DATA}/QG.vpak ${quiz_members})
# --- "kp7360.bin": the battle's sprite sheet and enemy sheets, and the scene
# effects' leaf and petal sheet and picture sequence; "am.bin": the overlay
# animation's pictures ---
run(vpak create ${DATA}/kp7360.bin
  SP_000.png=${P}/SP_000.png
  M_SP0.png=${P}/M_SP0.png M_SP1.png=${P}/M_SP1.png
  M_SP2.png=${P}/M_SP2.png M_SP3.png=${P}/M_SP3.png
  Leaf.png=${P}/Leaf.png Anm001.cd3=${T}/Anm001.cd3)
set(anime_members)
foreach(n 000 002 003 005 006 007 008 009 010 011 012 013)
  list(APPEND anime_members Anm591_${n}.png=${P}/Anm591_${n}.png)
endforeach()
run(vpak create ${DATA}/am.bin ${anime_members})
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
# --- developer tests: the wait screen's sheet (gd.arc, above) and the model
# test's skinned model, two animation sets each flying the camera ---
run(xmodel --segments 4 --sides 12 --sets 2 --texture model_skin.png ${WORK}/tiny_4anim_.x)
run(vpak create ${DATA}/model.vpak
  tiny_4anim_.x=${WORK}/tiny_4anim_.x
  model_skin.png=${P}/model_skin.png)

# --- 3D scene: the gate scene and its camera sub-animation (o3d.arc) ---
run(scene3d build ${SOURCE}/scene3d/gate.txt ${WORK}/gate.wed)
run(vpak create ${DATA}/o3d.arc gate.wed=${WORK}/gate.wed
  "anim\\camera.def=${SOURCE}/scene3d/camera.def")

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
# The music room's further tracks 4 .. 36: short loops of a rising figure
# over a held chord, each on its own root.
set(room_tracks)
set(notes C D E F G A B)
foreach(n RANGE 4 36)
  math(EXPR i "${n} % 7")
  math(EXPR j "(${n} + 2) % 7")
  math(EXPR k "(${n} + 4) % 7")
  list(GET notes ${i} a)
  list(GET notes ${j} b)
  list(GET notes ${k} c)
  file(WRITE ${WORK}/sounds/room${n}.score
    "tempo 120\nlength 4\ninstrument keys triangle attack 0.01 release 0.2 gain 0.3\n"
    "track keys\n  ${a}4/1 ${b}4/1 ${c}4/1 ${a}5/1\nend\n"
    "track keys gain 0.5\n  ${a}3+${c}3/4\nend\n")
  run(synth ${WORK}/sounds/room${n}.score ${WORK}/sounds/room${n}.wav)
  run(sndbank encode ${WORK}/sounds/room${n}.wav ${WORK}/sounds/room${n}.ogg)
  list(APPEND room_tracks ${S}/room${n}.ogg)
endforeach()
# Music: BGM n is entry n - 1 of BM0000.bin; loops restart at their start.
# BGM 37, after the music room's tracks, is the staff roll's theme.
run(sndbank create ${DATA}/BM0000.bin ${S}/bgm_title.ogg ${S}/bgm_day.ogg ${S}/bgm_dusk.ogg
  ${room_tracks} ${S}/bgm_roll.ogg)
# Effects: SE n is entry n - 1 of K0000.bin.
set(effect_sounds ${S}/se_door.ogg ${S}/se_chime.ogg ${S}/se_wind.ogg)
# --- battle: SE 4..12 silent, then the battle's SE 13..27 ---
foreach(n RANGE 4 12)
  list(APPEND effect_sounds ${S}/silent.ogg)
endforeach()
foreach(n RANGE 13 27)
  list(APPEND effect_sounds ${S}/battle_se${n}.ogg)
endforeach()
run(sndbank create ${DATA}/K0000.bin ${effect_sounds})
# Voices: voice n (of any character) is entry n - 1 of BV0000.
run(sndbank create ${DATA}/BV0000
  ${S}/voice01.ogg ${S}/voice02.ogg ${S}/voice03.ogg ${S}/voice04.ogg ${S}/voice05.ogg
  ${S}/voice06.ogg ${S}/voice07.ogg ${S}/voice08.ogg)
# The six system sound effects, and the silent loop that keeps the device awake.
run(sndbank create ${DATA}/k0000.bin
  ${S}/sys_cursor.ogg ${S}/sys_decide.ogg ${S}/sys_cancel.ogg
  ${S}/sys_open.ogg ${S}/sys_close.ogg ${S}/sys_error.ogg)
run(sndbank create ${DATA}/silent.bin ${S}/silent.ogg)

# --- movies ---------------------------------------------------------------------------
# The full-screen movie 1 ("kp0001.bin", 10 s: the game's pictures moving,
# with its title; movies/opening.story) and the texture movie "movtex.bin"
# (4 s looping in the screen's top-left corner: a pan over the dusk hill;
# movies/corner.story), written by movgen from the pictures.
run(movgen create ${DATA}/kp0001.bin --codec mpeg1 --size 640x360 --fps 30
  --story ${SOURCE}/movies/opening.story --pictures ${P})
run(movgen create ${DATA}/movtex.bin --codec mpeg1 --size 192x108 --fps 30
  --story ${SOURCE}/movies/corner.story --pictures ${P})

# --- user-defined characters ----------------------------------------------------------
# The definition file "eudd.def" and the two private fonts it names (with
# their MD5 digests) lie in the data folder.
run(eudc font ${SOURCE}/fonts/eudc1.glyphs ${WORK}/eudc1.bin)
run(eudc font ${SOURCE}/fonts/eudc2.glyphs ${WORK}/eudc2.bin)
configure_file(${SOURCE}/fonts/eudd.spec ${WORK}/eudd.spec COPYONLY)
run(eudc def ${WORK}/eudd.spec ${WORK}/eudd.def)
file(COPY ${WORK}/eudc1.bin ${WORK}/eudc2.bin ${WORK}/eudd.def DESTINATION ${DATA})
