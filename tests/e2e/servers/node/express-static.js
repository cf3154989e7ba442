// express.static over a folder on 127.0.0.1: node express-static.js ROOT PORT
const express = require("express");
const [root, port] = process.argv.slice(2);
express().use(express.static(root)).listen(Number(port), "127.0.0.1");
