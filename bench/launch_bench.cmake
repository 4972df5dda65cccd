target_link_libraries(launch_bench PRIVATE lumora_diagnostics lumora_platform lumora_bench_support)
# The demo store is made by the generator and read by the stand-in.
add_dependencies(launch_bench log lumora-loggen)
