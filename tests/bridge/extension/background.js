// Sends each message of config.json (written by the test beside this file) to the native
// host, in order, and posts the answers to the test's listener on 127.0.0.1.
async function main() {
  const config = await (await fetch(chrome.runtime.getURL('config.json'))).json();
  const results = [];
  for (const message of config.messages) {
    try {
      results.push({reply: await chrome.runtime.sendNativeMessage(config.host, message)});
    } catch (error) {
      results.push({error: String((error && error.message) || error)});
    }
  }
  await fetch(`http://127.0.0.1:${config.port}/result`, {
    method: 'POST',
    body: JSON.stringify(results),
  });
}

main();
