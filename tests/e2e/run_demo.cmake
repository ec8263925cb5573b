# Runs vorelix_sim on the demo script as fast as it goes and checks what a user reads: the boot, the
# probe, the map started inside StartupServer and ended, the players joining teams, spawning (the
# user-command hook installed), a player moved, armed and pressing use, Steam's answer reaching the
# plug-in's callback, chat the game's say ran, the first player's position asked for with ".gp", a
# fired game event, the map's logo billboards placed and listed, a map entity created and listed and
# its output handled, the user-command probe passed, the players as the plug-in lists them with
# their state read through it, the players leaving and a clean unload, in this order; the training
# menu opened with ".menu", its module list, back to its root page and closed; the desk's training
# messages answered (availability ready, the scene editor's start refused while not enabled,
# the round-trip probe passed, the locale set); no script error, no failed start-up refresh, no
# session token.
# The link's own lines depend on how fast it connects in real time and are not checked.
# Usage: cmake -DSIM=<vorelix_sim> [-DOPTIONS=<options>] -DSCRIPT=<demo.vsim> -P run_demo.cmake
execute_process(COMMAND ${SIM} ${OPTIONS} ${SCRIPT} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                RESULT_VARIABLE status)
message("${output}${errors}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vorelix_sim exited with ${status}")
endif()

set(expected
    "[VORELIX] native core loaded: version="
    "[VORELIX] native core ready.\n"
    "[VORELIX] map lifecycle started: map=de_dust2 generation=1 starts=1.\n"
    "[sim] server started on de_dust2\n"
    "[VORELIX] logo billboards spawned: map=de_dust2 reason=level-init placements=3 entities=3 "
    "previous=0 path=scripts/ai/_v/10/branding/logo-billboards.json.\n"
    "[VORELIX] scheduler probe passed on the Metamod load thread after 64 GameFrame callbacks.\n"
    "[sim] client Player connected: slot=0 "
    "[sim] bot Bot01 connected: slot=1 "
    "[sim] client Partner connected: slot=2 "
    "[sim] team slot=0 team=ct\n"
    "[VORELIX] movement RunCommand hooks installed.\n"
    "[sim] spawn slot=1\n"
    "[sim] setpos slot=0 origin=128.00,-64.00,32.00 view=0.00,90.00,0.00\n"
    "[sim] give slot=0 weapon=weapon_ak47 handle="
    "[sim] buttons slot=0 held=0x20\n"
    "[sim] auth slot=0 code=0 callbacks=1\n"
    "[sim] chat slot=0: gl hf\n"
    "[sim] hud slot=0 dest=3: setpos 128.000000 -64.000000 32.000000;setang 0.000000 90.000000 "
    "0.000000\n"
    "[sim] teamchat slot=2: rush B\n"
    "[sim] event round_start fired\n"
    "[sim] entity created: handle=32903 index=135 designer=prop_dynamic\n"
    "[sim] entity handle=32900 index=132 designer=prop_dynamic target=- "
    "model=models/vorelix/logo_billboard.vmdl origin=-512 1024 96 angles=0 90 0\n"
    "[sim] entity handle=32903 index=135 designer=prop_dynamic target=demo_door model=- "
    "origin=128 -64 32 angles=0 0 0\n"
    "[sim] output handled: name=OnUser1 caller=32903 designer=prop_dynamic activator=- depth=0\n"
    "[sim] center slot=0: <font class='fontSize-m' color='#FFFFFF'>Training</font>"
    "[VORELIX] movement/UserCmd structural probe passed: "
    "[sim] press slot=0 buttons=0x20\n"
    "[sim] center slot=0: <font class='fontSize-m' color='#FFFFFF'>Switch training</font>"
    "[sim] press slot=0 buttons=0x4\n"
    "[sim] center slot=0: <font class='fontSize-m' color='#FFFFFF'>Training</font>"
    "[sim] press slot=0 buttons=0x200000000\n"
    "[sim] center slot=0: none\n"
    "[sim] players ready=yes listed=3 bots=1 alive=2 firstHuman=0\n"
    "[sim] player slot=0 userId=1 session=1000 bot=no auth=yes team=3 alive=yes name=Player\n"
    "[sim] player slot=0 pos=128.00,-64.00,32.00 view=0.00,90.00,0.00 velocity=0.00,0.00,0.00 "
    "crouched=no weapon=weapon_ak47 observer=?\n"
    "[sim] player slot=1 userId=2 session=1002 bot=yes auth=no team=2 alive=yes name=Bot01\n"
    "[sim] player slot=2 userId=3 session=1003 bot=no auth=no team=1 alive=no name=Partner\n"
    "[sim] player slot=2 pos=0.00,0.00,0.00 view=0.00,0.00,0.00 velocity=0.00,0.00,0.00 "
    "crouched=no weapon=? observer=4/none\n"
    "[sim] capability name=core.entity_teleport id=0x8b546a2747c708d7 criticality=business state=available "
    "error=0\n"
    "[sim] capability name=core.player_weapons id=0x11ad1a035e730317 criticality=business state=available "
    "error=0\n"
    "[sim] capability name=core.entity_lifecycle id=0xc67330978e1e0048 criticality=business state=available "
    "error=0\n"
    "[sim] capability name=core.entity_output id=0x52b579e275597931 criticality=business state=available "
    "error=0\n"
    "[sim] capability name=core.movement_usercmd id=0xcf6e521e4f7437cf criticality=optional "
    "state=available error=0\n"
    "[VORELIX] client disconnected slot=2 reason=2 menuBinding=cleared\n"
    "[VORELIX] client disconnected slot=1 reason=2 menuBinding=cleared\n"
    "[VORELIX] client disconnected slot=0 reason=2 menuBinding=cleared\n"
    "[VORELIX] map lifecycle ended: generation=2 shutdowns=1.\n"
    "[VORELIX] unload training resources released: phase=idle module=none "
    "[VORELIX] native core unloaded.\n")
set(rest "${output}")
foreach(line IN LISTS expected)
  string(FIND "${rest}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing, or out of order: ${line}")
  endif()
  string(SUBSTRING "${rest}" ${at} -1 rest)
endforeach()

foreach(shown
    "[desk] {\"name\":\"training-availability\",\"payload\":{\"requestId\":\"demo-1\",\"module\":\"PreAim\",\"state\":\"ready\",\"available\":true,"
    "[desk] {\"name\":\"training-error\",\"payload\":{\"error\":\"Scene editor is unavailable. Start it from the desktop app.\""
    "[desk] {\"name\":\"client-command-executed\",\"payload\":{\"requestId\":\"desk-3\",\"success\":true,"
    "[VORELIX] plugin locale updated: locale=de\n")
  string(FIND "${output}" "${shown}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing: ${shown}")
  endif()
endforeach()

foreach(forbidden "[sim] error" "startup refresh failed" "probe failed")
  string(FIND "${output}" "${forbidden}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "unexpected: ${forbidden}")
  endif()
endforeach()
if(output MATCHES "\"sessionToken\":\"[^<]")
  message(FATAL_ERROR "the session token was printed")
endif()
