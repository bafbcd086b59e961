# Installs SetupCtrls (library, headers, CMake package, Designer plugin) into a fresh prefix and
# builds the example guide against it with find_package(SetupCtrls), as a developer's own
# program would; then checks that everything resolves inside that prefix, and that no program
# of the build carries a copy of the platform layer of its own.
# cmake -DBUILD=<build dir> -DSOURCE=<source dir> -DWORK=<scratch dir> -DPROGRAMS=<files> -P ...
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result)
    message(FATAL_ERROR "${ARGN}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
foreach(component libplatform libsetupctrls development designer)
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --component ${component})
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE}/examples/setupguide -B ${WORK}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK}/build)

file(GLOB_RECURSE plugin ${prefix}/*/libsetupctrls_designer.so)
foreach(binary ${WORK}/build/setupguide-example ${plugin})
  run(ldd ${binary})
  if(out MATCHES "not found")
    message(FATAL_ERROR "${binary} misses libraries:\n${out}")
  endif()
  foreach(lib libSetupCtrls.so.1 libkx-enc8-platform.so.1)
    if(NOT out MATCHES "${lib} => ${prefix}/")
      message(FATAL_ERROR "${binary} does not take ${lib} from ${prefix}:\n${out}")
    endif()
  endforeach()
endforeach()

# One application object per process: the platform layer's code lives in its shared library
# only.
foreach(program ${PROGRAMS})
  run(nm -C --defined-only ${program})
  if(out MATCHES "TApplication::instance")
    message(FATAL_ERROR "${program} holds a copy of the platform layer")
  endif()
endforeach()
