# corvane_library(NAME DIR ...): a static library of every .cpp below DIR.
# Globbing keeps each subsystem's folder self-contained: adding a file needs no
# edit of a shared list.
function(corvane_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
