target_link_libraries(journal_bench PRIVATE lumora_bench_support Qt6::Core)
add_dependencies(journal_bench log lumora-loggen)
