# The fuzz targets, shared by the libFuzzer build (fuzz/CMakeLists.txt) and the
# corpus replay tests (tests/fuzz/CMakeLists.txt). Each target is
# fuzz/fuzz_<name>.cpp with its seeds in fuzz/corpus/<name>/.
set(KVTIO_FUZZ_TARGETS modbus_rtu ini_settings text_utils device_session sim_slave language_file config_codecs search_reply fwup_packets xmodem_upgrade)

# The simulator pieces the sim_slave target compiles in (never the engine).
set(KVTIO_FUZZ_SIM_SOURCES
  ${PROJECT_SOURCE_DIR}/sim/FrameCutter.cpp ${PROJECT_SOURCE_DIR}/sim/ModbusSlave.cpp
  ${PROJECT_SOURCE_DIR}/sim/SimCore.cpp ${PROJECT_SOURCE_DIR}/sim/FaultPlan.cpp
  ${PROJECT_SOURCE_DIR}/sim/SimDevice.cpp ${PROJECT_SOURCE_DIR}/sim/ModelMap.cpp
  ${PROJECT_SOURCE_DIR}/sim/RegisterStore.cpp ${PROJECT_SOURCE_DIR}/sim/DeviceProfile.cpp)

# Adds the sources and include folders one target needs besides its own file.
function(kvtio_fuzz_target_extras exe name)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/src)
  if(name STREQUAL "sim_slave")
    target_sources(${exe} PRIVATE ${KVTIO_FUZZ_SIM_SOURCES})
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/sim)
  endif()
endfunction()
