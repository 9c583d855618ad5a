# The audio tests run under Wine beside a private PulseAudio daemon of their own (with a null
# sink and a tone playing into it), or with no sound server at all.
set(pulse_runner "${CMAKE_CURRENT_LIST_DIR}/with-pulse")
set(QUORVANE_TEST_RUNNER_win_wasapi_pulse_test "${pulse_runner};sink;${CMAKE_BINARY_DIR}")
set(QUORVANE_TEST_RUNNER_win_wasapi_no_server_test "${pulse_runner};none;${CMAKE_BINARY_DIR}")
