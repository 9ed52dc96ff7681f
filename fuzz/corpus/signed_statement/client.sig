lomerin-signed-file 1
role: Client.exe
version: 1.9.95
size: 13
sha256: 5d14d9ccd82a5ab60021a53f51784b076e6bb8630fd0b292959ed2eb8a55f90a
signature: SYzcTsct+yE8RaVbRWTtuZPb6Gn76r/4JWqZLrGHXA7STLiY+DgVm8FFiCGzBueNQhloss0HlL01RFh/KQYfDw==
