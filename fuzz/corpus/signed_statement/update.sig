lomerin-signed-file 1
role: Update.exe
version: 1.9.94
size: 13
sha256: 5d14d9ccd82a5ab60021a53f51784b076e6bb8630fd0b292959ed2eb8a55f90a
signature: q/U2iU8zfK1uZcev+td3vc8AjjNTMF/PSFMIKKxwI80J4I4Ovko3jAWO6DOw2FPGAEKt6LERes1xHjzITDGyBw==
