export { LiveText, setLiveText } from './LiveText';
export { changeAlone, setText } from './settle';
