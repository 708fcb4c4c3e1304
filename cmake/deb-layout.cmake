# Run by CPack on the staged files before it builds the .deb: lays out what
# `make install` puts under /usr as a Debian package has it.
set(root ${CPACK_TEMPORARY_DIRECTORY})
set(doc ${root}/usr/share/doc/${CPACK_PACKAGE_NAME})

function(gzip_file file)
  # -n: no name or time stamp in the header, so the same input packs the same.
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file}: ${rc}")
  endif()
endfunction()

file(GLOB pages ${root}/usr/share/man/man*/*.[1-9])
foreach(page ${pages})
  gzip_file(${page})
endforeach()

# Debian's zsh looks in vendor-completions; site-functions is the local
# administrator's.
set(zsh ${root}/usr/share/zsh)
if(EXISTS ${zsh}/site-functions)
  file(MAKE_DIRECTORY ${zsh}/vendor-completions)
  file(GLOB functions ${zsh}/site-functions/*)
  foreach(f ${functions})
    get_filename_component(name ${f} NAME)
    file(RENAME ${f} ${zsh}/vendor-completions/${name})
  endforeach()
  file(REMOVE_RECURSE ${zsh}/site-functions)
endif()

# The licence is the package's copyright file; a native package's changelog
# is changelog.gz, and its newest entry names this version.
file(RENAME ${doc}/LICENSE ${doc}/copyright)
set(changelog ${CPACK_TALLOCALC_SOURCE_DIR}/data/debian/changelog)
file(STRINGS ${changelog} first LIMIT_COUNT 1)
if(NOT first MATCHES "^${CPACK_PACKAGE_NAME} \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "${changelog} has no entry for ${CPACK_PACKAGE_VERSION} at its top: ${first}")
endif()
file(COPY_FILE ${changelog} ${doc}/changelog)
gzip_file(${doc}/changelog)
