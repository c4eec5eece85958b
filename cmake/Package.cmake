# The Debian package (scripts/package.sh: `cpack -G DEB` in a build
# configured with -DKORVANE_PACKAGED=ON and the prefix /usr). Library
# dependencies are computed from the binary by dpkg-shlibdeps; what the
# program needs at run time beside them is listed here: the outline fonts
# for text the standard PDF fonts cannot hold, Qt's image-format plugins
# (TIFF, WebP, TGA pictures), and as recommendations the emoji font of the
# buttons, Qt's own translations and the text-recognition language data.

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "korvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_CONTACT "Korvane <contact@korvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PDF editor: annotate, censor and assemble PDF documents")
set(CPACK_PACKAGE_DESCRIPTION
  "Korvane lays text, shapes, pictures and black censor boxes over the pages of a
PDF, censors printed words by sweeping over them, numbers the pages and saves.
Every censor box becomes a true redaction that removes what lies beneath it.
A second tab assembles pages from several PDFs.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # korvane_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.korvane.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-liberation2, fonts-droid-fallback, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "fonts-noto-color-emoji, qt6-translations-l10n, tesseract-ocr-fra, tesseract-ocr-eng")

include(CPack)
