#!/bin/sh
# Runs Debian's vsftpd for the tests, chrooted in a folder of the test (the
# set-up suppliers commonly use): the folder gets the system's /usr and /etc
# read-only for the program itself, and the server hides them from listings.
# Meant to run in a mount namespace of its own (unshare -m), so that the
# mounts end with the server.
#   usage: vsftpd_jail.sh JAIL CONFIG
set -eu
jail="$1"
conf="$2"
mkdir -p "$jail/usr" "$jail/etc" "$jail/.vsftpd"
mount --bind /usr "$jail/usr"
mount -o remount,bind,ro "$jail/usr"
mount --bind /etc "$jail/etc"
mount -o remount,bind,ro "$jail/etc"
for l in bin sbin lib lib64; do
  if [ -e "/$l" ] && [ ! -e "$jail/$l" ]; then ln -s "usr/$l" "$jail/$l"; fi
done
cp "$conf" "$jail/.vsftpd/vsftpd.conf"
exec chroot "$jail" /usr/sbin/vsftpd /.vsftpd/vsftpd.conf
