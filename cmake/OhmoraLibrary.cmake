# ohmora_library(<folder> [DEPS...]): the subsystem library of src/<folder>, built from every .cpp
# in the folder, exported as ohmora::<folder>. A folder without sources yet is a header-only
# interface library, so the tree builds at every stage.
function(ohmora_library folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(ohmora_${folder} STATIC ${sources})
    target_include_directories(ohmora_${folder} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(ohmora_${folder} PUBLIC ${ARGN})
  else()
    add_library(ohmora_${folder} INTERFACE)
    target_include_directories(ohmora_${folder} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(ohmora_${folder} INTERFACE ${ARGN})
  endif()
  add_library(ohmora::${folder} ALIAS ohmora_${folder})
endfunction()
