#!/bin/sh
# Runs Debian's OpenSSH sshd for the tests with an account of their own,
# which the system does not have: in a mount namespace of its own (unshare
# -m), copies of /etc/passwd and /etc/shadow with the account added are
# mounted over the real ones and /run gets a fresh tmpfs for sshd's
# privilege separation folder, so that nothing outside the test changes
# and the mounts end with the server.
#   usage: sshd_jail.sh FOLDER USER PASSWORD CONFIG
set -eu
folder="$1"
user="$2"
password="$3"
conf="$4"
uid=4242
cp /etc/passwd "$folder/passwd"
cp /etc/shadow "$folder/shadow"
echo "$user:x:$uid:$uid::$folder/home:/bin/sh" >> "$folder/passwd"
hash=$(printf '%s' "$password" | openssl passwd -6 -stdin)
echo "$user:$hash:19000:0:99999:7:::" >> "$folder/shadow"
chmod 0640 "$folder/shadow"
# The account reaches its home through the test folder, and no further.
chmod 0711 "$folder"
mkdir -p "$folder/home"
chown -R "$uid:$uid" "$folder/home"
mount --bind "$folder/passwd" /etc/passwd
mount --bind "$folder/shadow" /etc/shadow
mount -t tmpfs -o size=1m,mode=0755 tmpfs /run
mkdir -p /run/sshd
chmod 0755 /run/sshd
exec /usr/sbin/sshd -D -e -f "$conf"
