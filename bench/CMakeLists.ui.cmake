if(TARGET lexora_ui)
  add_executable(ui_bench ui_bench.cpp $<TARGET_OBJECTS:lexora_resources>)
  target_link_libraries(ui_bench PRIVATE lexora_ui lexora_fileset_writer benchmark::benchmark)
endif()
