# Checks the Windows exe: a GUI program that imports only DLLs every Windows has (a missing
# -static would add libwinpthread-1.dll or libstdc++-6.dll; advapi32.dll gives the stack
# protector its random guard; the DPI functions of newer systems are looked up at run time), with
# a resource section (the icon) and a manifest that declares per-monitor DPI awareness, hardened
# as the header can ask for.
# -DOBJDUMP=x86_64-w64-mingw32-objdump -DEXE=zozu-velko.exe
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed: ${rc}")
endif()
set(system_dlls kernel32.dll user32.dll gdi32.dll msvcrt.dll advapi32.dll)
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "${EXE} imports nothing: not a program objdump can read")
endif()
foreach(line IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST system_dlls)
    message(FATAL_ERROR "${EXE} imports ${dll}, which is no system DLL (is it linked -static?)")
  endif()
endforeach()
if(NOT dump MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "${EXE} is not a GUI program: it would open a console window")
endif()
if(NOT dump MATCHES "Resource Directory \\[\\.rsrc\\]")
  message(FATAL_ERROR "${EXE} has no resources: the icon is missing")
endif()
# The header asks Windows for address space layout randomisation with a 64-bit range
# (HIGH_ENTROPY_VA, DYNAMIC_BASE, with the relocations that needs) and for data execution
# prevention (NX_COMPAT).
if(NOT dump MATCHES "DllCharacteristics[ \t]+([0-9a-fA-F]+)")
  message(FATAL_ERROR "${OBJDUMP} -p shows no DllCharacteristics for ${EXE}")
endif()
set(characteristics ${CMAKE_MATCH_1})
string(REGEX MATCH "DllCharacteristics[^\n]*\n([ \t]+[A-Z_]+\n)*" flags "${dump}")
foreach(flag HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT)
  if(NOT flags MATCHES "[ \t]${flag}\n")
    message(FATAL_ERROR "${EXE}'s DllCharacteristics ${characteristics} lack ${flag}")
  endif()
endforeach()
if(NOT dump MATCHES "Base Relocation Directory \\[\\.reloc\\]")
  message(FATAL_ERROR "${EXE} has no relocations: Windows cannot move it (ASLR)")
endif()
# Without it Windows stretches the window on a high-DPI monitor, smoothed.
file(STRINGS ${EXE} manifest REGEX "<dpiAware")
if(NOT manifest MATCHES ">PerMonitorV2, PerMonitor<" OR NOT manifest MATCHES ">true/pm<")
  message(FATAL_ERROR "${EXE} declares no per-monitor DPI awareness in its manifest")
endif()
string(REPLACE "DLL Name: " "" imports "${imports}")
message(STATUS "${EXE}: GUI program importing ${imports}; DllCharacteristics ${characteristics}: "
               "HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT")
