# Real test ROMs: each runs headless and its last screen must equal the
# screen a correct machine shows.
set(QUIBO_TESTROM_DIR ${CMAKE_SOURCE_DIR}/../shared/testroms)
if(NOT EXISTS ${QUIBO_TESTROM_DIR}/blargg)
  message(WARNING "No test ROMs at ${QUIBO_TESTROM_DIR}: the ROM tests are not registered")
  return()
endif()

function(quibo_rom_test name rom frames expected)
  add_test(NAME rom.${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/run_rom_test.sh $<TARGET_FILE:romrun>
                   $<TARGET_FILE:screencmp> ${rom} ${frames} ${expected})
  set_tests_properties(rom.${name} PROPERTIES TIMEOUT 600)
endfunction()

set(individual ${QUIBO_TESTROM_DIR}/blargg/cpu_instrs/individual)
file(GLOB individual_roms ${individual}/*.gb)
foreach(rom ${individual_roms})
  get_filename_component(stem ${rom} NAME_WE)
  string(REGEX REPLACE "[^A-Za-z0-9_-]" "_" name ${stem})
  quibo_rom_test(cpu_instrs.${name} ${rom} 1200 ${individual}/${stem}-expected.png)
endforeach()
quibo_rom_test(cpu_instrs.all ${QUIBO_TESTROM_DIR}/blargg/cpu_instrs/cpu_instrs.gb 3600
               ${QUIBO_TESTROM_DIR}/blargg/cpu_instrs/cpu_instrs-dmg-cgb.png)
