// node tests/sbom-validate.js FILE: validates FILE as CycloneDX 1.6 JSON
// with the CycloneDX project's own library and its strict validator, found
// through NODE_PATH.  Prints the errors and exits 1 when it is not valid.
'use strict';
const fs = require('fs');
const CDX = require('@cyclonedx/cyclonedx-library');

// The format version the release writes.
const validator = new CDX.Validation.JsonStrictValidator('1.6');
validator.validate(fs.readFileSync(process.argv[2], 'utf8')).then(
    (errors) => {
        if (errors !== null) {
            console.error(JSON.stringify(errors, null, 2));
            process.exit(1);
        }
        console.log(`${process.argv[2]}: valid CycloneDX 1.6`);
    },
    (error) => {
        console.error(String(error));
        process.exit(2);
    });
