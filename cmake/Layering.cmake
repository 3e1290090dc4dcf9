# tintavo_public_folder(TARGET FOLDER): TARGET and whatever links it see the headers of FOLDER
# (a folder of the source tree) as "FOLDER/Header.h", and no other folder of the tree. Each
# library names its own folder only, and sees those below it through what it links: an include
# that points up (the engine naming services/, say) then fails to build instead of passing
# unseen. The folder is reached through a link in the build tree, so that nothing beside it is.
function(tintavo_public_folder target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
