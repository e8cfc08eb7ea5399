// The page embedded when the interface was not built: it asks the program
// for "about" once, over whichever transport opened it, and shows the answer.
const out = document.getElementById('out');

async function call(command, args) {
  const url = new URL(location.href);
  const token = url.searchParams.get('token');
  let response;
  if (location.protocol === 'http:' && token !== null) {
    history.replaceState(null, '', url.pathname);
    response = await fetch(`/api/command/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': token },
      body: JSON.stringify(args),
    });
  } else {
    response = await fetch(`ipc://localhost/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
  }
  const body = await response.text();
  if (!response.ok) throw new Error(JSON.parse(body));
  return JSON.parse(body);
}

call('about', {})
  .then((about) => {
    out.textContent = `vorn ${about.version}`;
  })
  .catch((failure) => {
    out.textContent = failure.message;
  });
