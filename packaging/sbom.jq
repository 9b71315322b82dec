# The SBOM, CycloneDX 1.6, from the release's fields ($version, $commit,
# $serial, $time, $source, $source_sha, $buildinfo_sha, $image, $image_sha)
# and $arches,
# one object an architecture (arch, machine, executable_sha, archive,
# archive_sha, deb, deb_sha, rpm, rpm_sha, libraries: [{name, version,
# purl, licence}]), and $targets, the Windows executable's and the WASI
# module's (target, kind, executable_sha, files: [{key, name, sha}],
# libraries as above), and $npm, the npm packages (name, sha, holds: an
# architecture, a target or "launcher"): sablona, its source archive and
# its container image, then for each architecture and each target its
# files and the libraries its executable holds, and the npm packages,
# with which holds which.
($arches | sort_by(.arch)) as $arches | ($npm[0] | sort_by(.name)) as $npm |
# The component an npm package holds: an executable, the module, or none.
def held: if .holds == "launcher" then []
          elif .holds == "wasm32-wasi" then ["module-wasm32-wasi"]
          else ["executable-\(.holds)"] end;
{bomFormat: "CycloneDX", specVersion: "1.6", serialNumber: $serial, version: 1,
 metadata: {timestamp: $time,
    component: {type: "application", "bom-ref": "sablona", name: "sablona", version: $version,
        description: "name the face of a die drawn in text",
        licenses: [{license: {id: "MIT"}}],
        properties: [{name: "git:commit", value: $commit}]}},
 components: ([{type: "file", "bom-ref": "source", name: $source,
        hashes: [{alg: "SHA-256", content: $source_sha}]},
       {type: "file", "bom-ref": "buildinfo", name: "BUILDINFO",
        description: "what made every file of the release, and how to make it again",
        hashes: [{alg: "SHA-256", content: $buildinfo_sha}]},
       {type: "file", "bom-ref": "image", name: $image,
        description: "the container image of every architecture, an OCI image layout archive",
        hashes: [{alg: "SHA-256", content: $image_sha}]}]
    + [$arches[] |
        {type: "application", "bom-ref": "executable-\(.arch)", name: "sablona", version: $version,
         description: "the executable for \(.arch) (uname -m: \(.machine)), linked statically",
         hashes: [{alg: "SHA-256", content: .executable_sha}]},
        {type: "file", "bom-ref": "archive-\(.arch)", name: .archive,
         hashes: [{alg: "SHA-256", content: .archive_sha}]},
        {type: "file", "bom-ref": "deb-\(.arch)", name: .deb,
         hashes: [{alg: "SHA-256", content: .deb_sha}]},
        {type: "file", "bom-ref": "rpm-\(.arch)", name: .rpm,
         hashes: [{alg: "SHA-256", content: .rpm_sha}]}]
    + [$arches[] | .arch as $arch | .libraries | sort_by(.name)[] |
        {type: "library", "bom-ref": "\(.name)-\($arch)", name: .name, version: .version,
         purl: .purl, licenses: [{expression: .licence}]}]
    + [$targets[] | .target as $t |
        (.files[] | {type: "file", "bom-ref": "\(.key)-\($t)", name: .name,
                     hashes: [{alg: "SHA-256", content: .sha}]}),
        (select(.executable_sha != "") |
         {type: "application", "bom-ref": "executable-\($t)", name: "sablona", version: $version,
          description: "the executable sablona.exe for \($t), linked statically",
          hashes: [{alg: "SHA-256", content: .executable_sha}]})]
    + [$targets[] | .target as $t | .libraries | sort_by(.name)[] |
        {type: "library", "bom-ref": "\(.name)-\($t)", name: .name, version: .version,
         purl: .purl, licenses: [{expression: .licence}]}]
    + [$npm[] | {type: "file", "bom-ref": "npm-\(.name)", name: .name,
                 description: "an npm package",
                 hashes: [{alg: "SHA-256", content: .sha}]}]),
 dependencies: ([{ref: "sablona", dependsOn: (["source", "buildinfo", "image"]
                    + [$arches[].arch | "archive-\(.)", "deb-\(.)", "rpm-\(.)"]
                    + [$targets[] | .target as $t | .files[] | "\(.key)-\($t)"]
                    + [$npm[] | "npm-\(.name)"])},
                {ref: "source", dependsOn: []},
                {ref: "buildinfo", dependsOn: []},
                {ref: "image", dependsOn: [$arches[].arch | "executable-\(.)"]}]
    + [$arches[].arch | {ref: "archive-\(.)", dependsOn: ["executable-\(.)"]},
                        {ref: "deb-\(.)", dependsOn: ["executable-\(.)"]},
                        {ref: "rpm-\(.)", dependsOn: ["executable-\(.)"]},
                        {ref: "executable-\(.)", dependsOn: ["glibc-\(.)", "libstdc++-\(.)", "libgcc-\(.)"]},
                        {ref: "glibc-\(.)", dependsOn: []}, {ref: "libstdc++-\(.)", dependsOn: []},
                        {ref: "libgcc-\(.)", dependsOn: []}]
    + [$targets[] | .target as $t | [.libraries | sort_by(.name)[] | "\(.name)-\($t)"] as $libraries |
        (.files[] | {ref: "\(.key)-\($t)",
                     dependsOn: (if .key == "archive" then ["executable-\($t)"]
                                 elif .key == "module" then $libraries else [] end)}),
        (select(.executable_sha != "") | {ref: "executable-\($t)", dependsOn: $libraries}),
        ($libraries[] | {ref: ., dependsOn: []})]
    + [$npm[] | {ref: "npm-\(.name)", dependsOn: held}])}
