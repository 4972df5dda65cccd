target_link_libraries(follow_bench PRIVATE lumora_shell lumora_retrieval lumora_results_view lumora_document lumora_core
                                           lumora_platform lumora_bench_support)
