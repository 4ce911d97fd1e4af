# Shared by scripts/release and its test: the Linux programs of a release, as Debian packages and as an
# archive for other distributions. Reproducible as the Windows programs are: the same programs and
# commit give the same bytes at any time, in any folder, under any umask. Run from the checkout's root.

QX_DEBIAN_MAINTAINER="The qxupdate developers <qxupdate@example.org>"

# qx_project_version: the version of project() in CMakeLists.txt, four numbers (1.0.0.0).
qx_project_version() {
  sed -n 's/^project(qxupdate VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt
}

# qx_debian_version: the packages' version. The packages are made here, not by Debian, so theirs is the
# first revision of the project's version.
qx_debian_version() {
  echo "$(qx_project_version)-1"
}

# The time every file of a package carries, and the date of its changelog: the commit's time, unless
# SOURCE_DATE_EPOCH gives another (the convention of reproducible builds).
qx_source_date() {
  echo "${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
}

# qx_split_linux_debug_info PROGRAM DEBUG: moves PROGRAM's debug information into the file DEBUG, and
# strips PROGRAM, leaving it a debug link to DEBUG, as the Windows builds do theirs.
qx_split_linux_debug_info() {
  objcopy --only-keep-debug "$1" "$2"
  chmod 0644 "$2"
  objcopy --strip-all --add-gnu-debuglink="$2" "$1"
}

# The files of a package's folder, each mode set, whatever the umask, and each time the commit's.
qx_settle_tree() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f ! -perm -u+x -exec chmod 0644 {} +
  find "$1" -type f -perm -u+x -exec chmod 0755 {} +
  find "$1" -exec touch --no-dereference --date="@$(qx_source_date)" {} +
}

# qx_debian_docs ROOT PACKAGE: the copyright file, in Debian's machine-readable form, and the
# changelog that every Debian package carries.
qx_debian_docs() {
  local doc=$1/usr/share/doc/$2
  mkdir -p "$doc"
  {
    cat <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: qxupdate

Files: *
Copyright: 2027 The qxupdate developers
License: Expat

License: Expat
EOF
    # Expat is the format's name for the MIT licence. Its text follows the title and the copyright line,
    # each line indented and an empty one a lone dot, as the format has it.
    tail -n +5 LICENSE | sed 's/^$/./; s/^/ /'
  } >"$doc/copyright"
  cat <<EOF | gzip -9n >"$doc/changelog.Debian.gz"
$2 ($(qx_debian_version)) unstable; urgency=medium

  * Release $(qx_project_version).

 -- $QX_DEBIAN_MAINTAINER  $(date -u -R -d "@$(qx_source_date)")
EOF
}

# qx_build_deb WORK OUT PACKAGE DEPENDS DESCRIPTION: the package PACKAGE from the files under
# WORK/debian/PACKAGE/usr, with the libraries its programs need (dpkg-shlibdeps) and DEPENDS in its
# Depends, into the folder OUT. DESCRIPTION is the synopsis line and the long description after it.
qx_build_deb() {
  local work=$1 out=$2 package=$3 depends=$4 description=$5 root=$1/debian/$3 shlibs
  qx_debian_docs "$root" "$package"
  # dpkg-shlibdeps takes the package's folder to be the one above its programs that has DEBIAN/, and
  # reads the package's name from a source package's debian/control.
  mkdir -p "$root/DEBIAN"
  printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$package" "$package" >"$work/debian/control"
  shlibs=$(cd "$work" && dpkg-shlibdeps -O "debian/$package"/usr/bin/*)
  shlibs=${shlibs#shlibs:Depends=}
  qx_settle_tree "$root"
  cat >"$root/DEBIAN/control" <<EOF
Package: $package
Version: $(qx_debian_version)
Architecture: amd64
Maintainer: $QX_DEBIAN_MAINTAINER
Installed-Size: $(cd "$root" && find usr -printf '%s %y\n' | awk '{ size += $2 == "f" ? int(($1 + 1023) / 1024) : 1 } END { print size }')
Depends: $shlibs${depends:+, $depends}
Section: utils
Priority: optional
Description: $description
EOF
  (cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
  qx_settle_tree "$root/DEBIAN"
  SOURCE_DATE_EPOCH=$(qx_source_date) dpkg-deb --root-owner-group -Zxz --build "$root" \
    "$out/${package}_$(qx_debian_version)_amd64.deb" >/dev/null
}

# The updater's files under PREFIX: the program, its desktop entry and its icon.
qx_updater_files() {
  mkdir -p "$2/bin" "$2/share/applications" "$2/share/icons/hicolor/32x32/apps"
  install -m 0755 "$1" "$2/bin/qxupdate"
  cp resources/qxupdate.desktop "$2/share/applications/"
  convert 'resources/mainicon.ico[0]' -strip "png:$2/share/icons/hicolor/32x32/apps/qxupdate.png"
}

# qx_make_qxupdate_packages PROGRAM WORK OUT: the Debian package and the archive of the Linux updater
# PROGRAM (stripped, with its debug link), into OUT; WORK is a folder for their files.
qx_make_qxupdate_packages() {
  local program=$1 work=$2 out=$3 tree
  qx_updater_files "$program" "$work/debian/qxupdate/usr"
  qx_build_deb "$work" "$out" qxupdate "fonts-ipafont-gothic, qt6-translations-l10n" \
    "Quenvale updater for a game installed in a Wine prefix
 Installs the update that the publisher's qxupdate.exe carries into the game
 installed in a Wine prefix, without running Wine: the same window, checks
 and texts as the Windows program. It finds the prefixes that Lutris, Steam,
 Heroic, Bottles, PlayOnLinux and CrossOver keep. The file manager offers it
 under \"Open with\" for .exe files."
  # The archive holds the same files under one folder, as they lie under /usr: unpacked into ~/.local,
  # its desktop entry finds the program on the PATH.
  tree=qxupdate-$(qx_project_version)-linux-x86_64
  qx_updater_files "$program" "$work/$tree"
  mkdir -p "$work/$tree/share/doc/qxupdate"
  cp "$work/debian/qxupdate/usr/share/doc/qxupdate/copyright" "$work/$tree/share/doc/qxupdate/"
  qx_settle_tree "$work/$tree"
  tar -C "$work" --sort=name --mtime="@$(qx_source_date)" --owner=0 --group=0 --numeric-owner -cf - "$tree" |
    gzip -9n >"$out/$tree.tar.gz"
}

# qx_make_qxpack_package PROGRAM UPDATERS WORK OUT: the Debian package of qxpack, PROGRAM (stripped,
# with its debug link), with the release's updaters from the folder UPDATERS as its templates, into OUT.
qx_make_qxpack_package() {
  local program=$1 updaters=$2 work=$3 out=$4 root=$3/debian/qxpack
  mkdir -p "$root/usr/bin" "$root/usr/share/qxpack"
  install -m 0755 "$program" "$root/usr/bin/qxpack"
  cp "$updaters/qxupdate.exe" "$updaters/qxupdate-x64.exe" "$root/usr/share/qxpack/"
  chmod 0644 "$root"/usr/share/qxpack/*
  qx_build_deb "$work" "$out" qxpack "" \
    "Makes the updaters of Quenvale, and packs their payloads
 qxpack updater makes a new qxupdate.exe for a corrected data file in a
 second, without a compiler, from the release's updaters that this package
 carries (32- and 64-bit); it also packs, unpacks and checks the payloads."
}
